// An output file written safely, by descriptor: its path is looked up once,
// link by link; every later step goes through what that look-up opened; and a
// regular output is a file without a name (or of a fresh hidden name, held
// open and never opened by name again) until it is complete, when it takes
// OUTPUT's name. Another user's file planted in a shared sticky folder is
// never opened. What it refuses it says in the words a user reads.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.hpp"

namespace korin::files {

// Where a step failed: the result code of the file operations (-1 input,
// -2 output), the system's error number (0 if none) and what to tell.
struct Fault {
    std::int32_t code = 0;
    int error = 0;
    std::string message;
    explicit operator bool() const noexcept { return code != 0; }
};

// A file's identity, to tell whether two opened names are one file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool known = false;
};

// The identity of an open file; not known where the system does not tell.
FileIdentity identity_of(File::Handle handle) noexcept;

struct OutputRules {
    bool decrypting = false;  // a new output is readable by its owner only
    bool force = false;       // replace a file with other hard links, or an existing derived one
    bool derived = false;     // the caller chose no name: an existing file is kept
    bool in_place = false;    // OUTPUT is the input file itself, which is replaced
    const char *force_words = "the force option";  // what a refusal names as its way out
};

// The name a message shows for a path: in single quotes.
std::string quoted(const std::string &path);
// The system's English text for an error number (errno; GetLastError on Windows).
std::string system_reason(int error);

#if !defined(_WIN32)
// A file without a name in `folder`, its owner's only, for data this process
// reads back itself (a copy of a stream): an unnamed file, or an exclusive
// new one whose name is removed at once. -errno on failure.
int scratch_file(int folder);
#endif

class SafeOutput {
public:
    SafeOutput() = default;
    SafeOutput(SafeOutput &&other) noexcept;
    SafeOutput &operator=(SafeOutput &&other) noexcept;
    SafeOutput(const SafeOutput &) = delete;
    SafeOutput &operator=(const SafeOutput &) = delete;
    // Removes what was made and not committed.
    ~SafeOutput();

    // Looks up `path` (UTF-8), refuses what must not be written (a folder,
    // the input `input` itself, a planted file, a file with other hard
    // links) and makes the file that is written. On failure `fault` says why.
    Fault open(const std::string &path, const FileIdentity &input, const OutputRules &rules);

    File::Handle handle() const noexcept { return handle_; }
    const std::string &shown() const noexcept { return shown_; }
    // Whether the output is a stream (FIFO, device) written in place.
    bool is_stream() const noexcept { return kind_ == Kind::stream; }
    // Whether commit() flushes a file to the disk (not for streams).
    bool needs_sync() const noexcept { return kind_ == Kind::file; }
    // Whether anything has been written into a stream output yet.
    void set_stream_written(bool written) noexcept { stream_written_ = written; }
    // What became of OUTPUT after a failure, for a message.
    std::string left_after_failure() const;
    // The output's folder (POSIX), for syncing several at once; -1 elsewhere.
    int folder() const noexcept;

    // After success: the output's owner and permissions, its data on the
    // disk unless `synced` (the caller synced its file system), then its
    // name. On failure OUTPUT is as it was.
    Fault commit(bool synced);
    // A note for the user after the commit (a broken hard link), or "".
    const std::string &note() const noexcept { return note_; }

private:
    enum class Kind { none, file, stream };

    Fault output_fault(int error, const std::string &why) const;
    Fault put_in_place();
#if !defined(_WIN32)
    Fault use_stream(int stream, const FileIdentity &looked_at);
#endif
    void release() noexcept;

    Kind kind_ = Kind::none;
    std::string shown_;
    std::string name_;  // in the folder
    std::string folder_path_;
#if defined(_WIN32)
    std::wstring wide_path_;       // OUTPUT
    std::wstring wide_temporary_;  // the file written, until it is renamed
    bool temporary_made_ = false;
#else
    int folder_ = -1;
    std::string named_temporary_;  // where unnamed files are not supported
    FileIdentity replaced_{};
    unsigned mode_ = 0600;
    unsigned owner_ = static_cast<unsigned>(-1);
    unsigned group_ = static_cast<unsigned>(-1);
#endif
    File::Handle handle_{};
    bool open_ = false;
    bool replaces_ = false;
    bool stream_written_ = true;
    std::string note_;
};

}  // namespace korin::files
