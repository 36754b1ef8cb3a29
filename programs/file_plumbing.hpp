// Where the file commands read and write: temporary files renamed over their
// target only after success (and removed on SIGINT, SIGTERM, SIGHUP, SIGQUIT),
// standard input and output for "-", and streams written directly.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korin::cli {

// Prepares for up to `in_flight` temporary files at a time and installs the
// handlers that remove them when a signal ends the program.
void remove_temporary_files_on_signal(std::size_t in_flight);

// Reads the umask once, before any thread starts.
void remember_umask();

// A new file, created exclusively, removed again unless committed.
class TemporaryFile {
public:
    // In `folder`, named after `name`, with `mode`; throws Failure with
    // `status` when it cannot be created.
    TemporaryFile(const std::filesystem::path &folder, const std::string &name, mode_t mode,
                  int status);
    TemporaryFile(TemporaryFile &&other) noexcept;
    TemporaryFile &operator=(TemporaryFile &&) = delete;
    ~TemporaryFile();

    const std::string &path() const noexcept { return path_; }
    int descriptor() const noexcept { return descriptor_; }
    // Flushes it to the disk and renames it over `target`.
    void commit(const std::filesystem::path &target);

private:
    static constexpr std::size_t no_slot = ~std::size_t{0};
    std::size_t slot_ = no_slot;
    int descriptor_ = -1;
    std::string path_;
    bool committed_ = false;
};

// An input as the library opens it.
struct Input {
    std::string shown;         // for messages
    std::string library_path;  // what the library opens
    bool regular = false;      // a regular file that can be inspected after a failure
    std::uintmax_t size = 0;   // when known, else 0
    std::optional<TemporaryFile> spool;
};

// An output as the library writes it: a temporary file beside its target,
// or the target itself when it is a stream (standard output, a FIFO, a device).
struct Output {
    std::string shown;
    std::string library_path;
    std::filesystem::path target;
    std::optional<TemporaryFile> temporary;
    bool replaces = false;            // the target exists
    bool to_standard_output = false;  // the temporary file is copied there after success
};

// Classifies `path` ("-" for standard input); throws Failure (exit_input)
// for what the library cannot read, such as a folder.
Input prepare_input(const std::string &path);

// Copies an input that cannot be read twice (a pipe, a FIFO, a device) to a
// private temporary file where the library's encryption needs two passes:
// into a stream output, whose header cannot be rewritten at its end. Into a
// regular (temporary) file the library reads its input once.
void prepare_encryption_input(Input &input, const Output &output);

// Throws Failure (exit_output) when `path` is a folder, lies in no folder, or
// is the input itself. A new decrypted output is readable by its owner only;
// a replaced file keeps its mode; a new cipher-text file follows the umask.
Output prepare_output(const std::string &path, const Input &input, bool decrypting);

// Puts a successful output in place.
void commit(Output &output);

// How far the library has written the output, for the progress display.
std::uintmax_t bytes_written(const Output &output);

}  // namespace korin::cli
