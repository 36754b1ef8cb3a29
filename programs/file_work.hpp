// The work on one file of a file command: encryption, decryption (checked
// before it reaches a stream), and rekeying in place, each into an output
// that is put in place only after success.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "file_places.hpp"
#include "platform/stop.hpp"

namespace korin::cli {

enum class FileMode { encrypt, decrypt, rekey };

// One input and where its output goes (for rekey, the input itself).
struct FileJob {
    std::string input, output;
    bool derived_output = false;  // named by the program, not on the command line
};

struct FileWork {
    FileMode mode;
    const char *key;      // NUL-terminated
    const char *new_key;  // rekey
    bool force = false;
    bool unverified = false;  // decrypt into a stream: write before the checksum is known
};

// What the progress display samples of one worker's file in flight: the
// input bytes done are `base` and the position of the descriptor (rekey,
// whose input is read twice) or the size of the output written so far.
struct FileInFlight {
    std::atomic<Handle> descriptor{platform::no_handle()};
    std::atomic<std::uintmax_t> base{0};
};

// The stop request cut the file short: nothing of it is kept.
struct Stopped {};

// Works on one file into an output ready to be put in place; throws Failure
// or Stopped.
OutputFile process_file(const FileJob &job, const FileWork &work, const SignalStop &stop,
                        FileInFlight &in_flight);

// Input bytes done of the file that `in_flight` watches, for the progress.
std::uintmax_t input_done(FileMode mode, const FileInFlight &in_flight);

}  // namespace korin::cli
