// Where the file commands read and write, by descriptor: each path is looked
// up once, every later step goes through what that look-up opened, and an
// output is a file without a name until it is complete.
#pragma once

#include <string>

#include "files/safe_output.hpp"
#include "platform/file.hpp"
#include "platform/files.hpp"

namespace korin::cli {

using korin::StopRequest;
using platform::Descriptor;
using platform::Handle;

// One input, opened: a file by its path, or standard input as it is.
struct InputFile {
    std::string shown;  // for messages
    Handle descriptor = platform::no_handle();
    platform::FileStatus status;
    Descriptor owned;  // not for standard input
    Descriptor spool;  // a copy of a stream that must be read twice
    bool regular() const noexcept { return status.kind == platform::FileKind::regular; }
};

// Opens `path` ("-" for standard input); throws Failure (exit_input) for what
// cannot be read, a folder among them, and with `regular_only` for anything
// but a regular file (opened without waiting for a FIFO's other end).
InputFile open_input(const std::string &path, bool regular_only = false);

// Copies a stream input (a pipe, FIFO, socket or terminal) into a file
// without a name in $TMPDIR (%TMP% on Windows), from which it is read from its start; a signal
// interrupts the copy once `stop` is set.
void spool_input(InputFile &input, const StopRequest &stop);

using OutputRules = korin::files::OutputRules;

// One output: OUTPUT written safely by the core (files/safe_output.hpp), or
// standard output as it is.
class OutputFile {
public:
    // Looks up OUTPUT, refuses what must not be written (a folder, the input
    // itself, another user's planted file in a shared sticky folder, a file
    // with other hard links), and creates the unnamed file. Throws Failure
    // (exit_output).
    OutputFile(const std::string &path, const InputFile &input, const OutputRules &rules);
    OutputFile(OutputFile &&) noexcept = default;
    OutputFile &operator=(OutputFile &&) noexcept = default;

    const std::string &shown() const noexcept { return shown_; }
    Handle descriptor() const noexcept { return descriptor_; }
    // Whether the operation writes into a stream that is not a regular file.
    bool is_stream() const noexcept {
        return kind_ == Kind::stream || (kind_ == Kind::file && place_.is_stream());
    }
    // What became of OUTPUT after a failure, for the message.
    std::string left_after_failure() const;
    // Whether anything has been written into a stream output yet.
    void set_stream_written(bool written) noexcept;
    // The folder of the output, for syncing several at once; -1 for none.
    int folder() const noexcept { return kind_ == Kind::file ? place_.folder() : -1; }

    // After success: the output's owner and permissions, its data on the
    // disk unless `synced` (a batch syncs its file system at once), then its
    // name. Throws Failure (exit_output).
    void commit(bool synced);
    // Whether commit() flushes a file to the disk (not for streams).
    bool needs_sync() const noexcept { return kind_ == Kind::file && place_.needs_sync(); }
    // A note for the user after the commit (a broken hard link), or "".
    const std::string &note() const noexcept { return place_.note(); }

private:
    enum class Kind { file, stream, copied_to_standard_output };

    Kind kind_ = Kind::file;
    std::string shown_;
    korin::files::SafeOutput place_;
    Descriptor copy_;                            // what is copied to standard output after success
    Handle descriptor_ = platform::no_handle();  // what is written
    bool stream_written_ = true;
};

}  // namespace korin::cli
