/*
 * Opens a command's input and output as descriptors and puts a finished output in place. An
 * InputFile from open_input may pass through spool_input, which swaps its descriptor for that of a
 * copy that can be read again. An OutputFile picks its route once, in the constructor: a path goes
 * to place_, a standard output that is no regular file is written directly, and a regular one is
 * filled from copy_ at the end. The caller writes into descriptor() and then calls commit(), which
 * does the final copy or hands over to place_.
 */
#include "file_places.hpp"

#include <cstdio>
#include <utility>

#include "cli.hpp"
#include "platform/console.hpp"
#include "read_all.hpp"

namespace korin::cli {

namespace {

using platform::reason;

// A file without a name in the folder of temporary files; throws
// Failure(`status`).
Descriptor scratch_file(const std::string &purpose, int status) {
    std::string folder;
    Descriptor file = platform::scratch_file(folder);
    if (!file) {
        // Taken before the message is built, since the calls that build it could change the last
        // error.
        const int error = platform::last_error();
        throw Failure(status, "cannot create a file in " + cli::quoted(folder) + " for " + purpose +
                                  ": " + reason(error) + "; set " +
                                  platform::temporary_folder_variable + " to another folder");
    }
    return file;
}

// Copies everything from `from` to `to`; 0 or the error of the failure. A
// read that a signal interrupts is retried unless `stop` is set.
int copy_all(Handle from, Handle to, const StopRequest *stop = nullptr) {
    return read_all(
        from,
        [to](const char *block, std::size_t got) { return platform::write_all(to, block, got); },
        stop);
}

}  // namespace

InputFile open_input(const std::string &path, bool regular_only) {
    InputFile input;
    const bool standard = path == "-";
    input.shown = standard ? "standard input" : quoted(path);
    if (standard) {
        input.descriptor = platform::standard_input();
    } else {
        input.owned = platform::open_for_reading(path, regular_only);
        input.descriptor = input.owned.get();
    }
    // Covers a failed open and an unreadable status alike; the order keeps status_of from being
    // called without a handle. The status filled in here also feeds regular() and the comparison
    // of input and output in OutputFile.
    if (input.descriptor == platform::no_handle() ||
        !platform::status_of(input.descriptor, input.status)) {
        throw Failure(exit_input, "cannot read the input " + input.shown + ": " +
                                      reason(platform::last_error()));
    }
    if (input.status.kind == platform::FileKind::folder) {
        throw Failure(exit_input, "cannot read the input " + input.shown + ": it is a folder");
    }
    if (regular_only && !input.regular()) {
        throw Failure(exit_input,
                      "cannot read the input " + input.shown + ": it is no regular file");
    }
    if (regular_only) platform::wait_on_reads(input.descriptor);  // as for any file
    // The prompt goes to standard error, so it cannot mix with output written to standard output.
    if (standard && platform::is_terminal(input.descriptor)) {
        std::fprintf(stderr, "%s: reading the input from standard input; end it with %s\n",
                     program_name, platform::end_of_input_keys);
    }
    return input;
}

void spool_input(InputFile &input, const StopRequest &stop) {
    input.spool = scratch_file("a copy of " + input.shown, exit_input);
    const int error = copy_all(input.descriptor, input.spool.get(), &stop);
    if (error != 0) {
        throw Failure(exit_input, "cannot copy the input " + input.shown + ": " + reason(error));
    }
    // The copy leaves the position at the end of the spool, where the next read would find
    // nothing. The status is then taken anew, so that its size and kind describe the copy and no
    // longer the stream.
    platform::seek(input.spool.get(), 0);
    input.descriptor = input.spool.get();
    platform::status_of(input.descriptor, input.status);
}

OutputFile::OutputFile(const std::string &path, const InputFile &input, const OutputRules &rules) {
    if (path == "-") {
        shown_ = "standard output";
        platform::FileStatus status;
        if (!platform::status_of(platform::standard_output(), status)) {
            throw Failure(exit_output,
                          "cannot write to standard output: " + reason(platform::last_error()));
        }
        if (status.kind != platform::FileKind::regular) {
            kind_ = Kind::stream;
            descriptor_ = platform::standard_output();
            return;
        }
        // A file that the shell opened: written there only after success, by
        // copy from a file without a name, so a failure leaves it as it was.
        kind_ = Kind::copied_to_standard_output;
        copy_ = scratch_file("standard output", exit_output);
        descriptor_ = copy_.get();
        return;
    }
    // An input without a handle has no file behind its status, so its identity is marked unknown
    // rather than compared with the output's.
    korin::files::FileIdentity input_identity = input.status.identity;
    input_identity.known = input_identity.known && input.descriptor != platform::no_handle();
    korin::files::Fault fault = place_.open(path, input_identity, rules);
    shown_ = place_.shown();
    if (fault) throw Failure(exit_output, fault.message);
    descriptor_ = place_.handle();
}

// Kept in both places because a stream can be standard output or a path that place_ opened, and
// left_after_failure() asks whichever applies. process_file sets it to false while it only checks
// the checksum.
void OutputFile::set_stream_written(bool written) noexcept {
    stream_written_ = written;
    place_.set_stream_written(written);
}

std::string OutputFile::left_after_failure() const {
    switch (kind_) {
        case Kind::file:
            return place_.left_after_failure();
        case Kind::copied_to_standard_output:
            return "nothing was written to standard output";
        case Kind::stream:
            break;
    }
    return stream_written_ ? "what reached " + shown_ + " is incomplete"
                           : "nothing was written to " + shown_;
}

void OutputFile::commit(bool synced) {
    if (kind_ == Kind::stream) return;
    if (kind_ == Kind::copied_to_standard_output) {
        // Writing left the position at the end, so the copy has to start with a seek. The last
        // error is read only if that seek failed; copy_all returns its own.
        const int error = !platform::seek(descriptor_, 0)
                              ? platform::last_error()
                              : copy_all(descriptor_, platform::standard_output());
        if (error != 0)
            throw Failure(exit_output, "cannot write to standard output: " + reason(error));
        return;
    }
    if (korin::files::Fault fault = place_.commit(synced)) {
        throw Failure(exit_output, fault.message);
    }
}

}  // namespace korin::cli
