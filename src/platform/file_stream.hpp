// Files of one call: opened in binary mode, closed exactly once on every path.
#pragma once

#include <cstddef>
#include <cstdio>

namespace korin {

class File {
public:
    // "rb" and "wb" (created or emptied). The operations move whole blocks,
    // so the streams are unbuffered: every write error surfaces at the write
    // that caused it and nothing is left pending in a buffer.
    static File open_for_reading(const char *path) noexcept { return File(path, "rb"); }
    static File open_for_writing(const char *path) noexcept { return File(path, "wb"); }

    File(const File &) = delete;
    File &operator=(const File &) = delete;
    File(File &&other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
    ~File() { close(); }

    explicit operator bool() const noexcept { return stream_ != nullptr; }
    std::FILE *stream() const noexcept { return stream_; }

    // Reads up to `size` bytes; fewer only at the end of the file or on an
    // error, which failed() then tells.
    std::size_t read(void *buffer, std::size_t size) noexcept {
        return std::fread(buffer, 1, size, stream_);
    }
    bool failed() const noexcept { return std::ferror(stream_) != 0; }
    bool write(const void *buffer, std::size_t size) noexcept {
        return std::fwrite(buffer, 1, size, stream_) == size;
    }
    bool rewind() noexcept { return std::fseek(stream_, 0, SEEK_SET) == 0; }

    // Closes the stream; false if that failed. Further calls do nothing.
    bool close() noexcept;

private:
    File(const char *path, const char *mode) noexcept;
    std::FILE *stream_;
};

// Whether `path` names the file that `opened` reads: the same path, a
// symbolic link or a hard link to it.
bool is_same_file(const File &opened, const char *path) noexcept;

// Empties (or creates) the file at `path`; false if it cannot be opened.
bool empty_file(const char *path) noexcept;

}  // namespace korin
