#include "file_places.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli.hpp"
#include "read_all.hpp"

namespace korin::cli {

namespace {

std::string reason(int error) { return std::strerror(error); }

std::string temporary_folder() {
    const char *folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// A file without a name in $TMPDIR; throws Failure(`status`).
Descriptor scratch_file(const std::string &purpose, int status) {
    const std::string folder_path = temporary_folder();
    Descriptor folder(open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int file = folder ? korin::files::scratch_file(folder.get()) : -errno;
    if (file < 0) {
        throw Failure(status, "cannot create a file in " + quoted(folder_path) + " for " + purpose +
                                  ": " + reason(-file) + "; set TMPDIR to another folder");
    }
    return Descriptor(file);
}

// Copies everything from `from` to `to`; 0 or the errno of the failure. A
// read that a signal interrupts is retried unless `stop` is set.
int copy_all(int from, int to, const StopRequest *stop = nullptr) {
    return read_all(
        from,
        [to](const char *block, std::size_t got) {
            for (std::size_t done = 0; done < got;) {
                const ssize_t put = write(to, block + done, got - done);
                if (put < 0 && errno == EINTR) continue;
                if (put < 0) return errno;
                if (put == 0) return EIO;
                done += static_cast<std::size_t>(put);
            }
            return 0;
        },
        stop);
}

}  // namespace

Descriptor::Descriptor(Descriptor &&other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

Descriptor &Descriptor::operator=(Descriptor &&other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (descriptor_ >= 0) close(descriptor_);
}

InputFile open_input(const std::string &path, bool regular_only) {
    InputFile input;
    const bool standard = path == "-";
    input.shown = standard ? "standard input" : quoted(path);
    if (standard) {
        input.descriptor = STDIN_FILENO;
    } else {
        input.owned = Descriptor(
            open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (regular_only ? O_NONBLOCK : 0)));
        input.descriptor = input.owned.get();
    }
    if (input.descriptor < 0 || fstat(input.descriptor, &input.status) != 0) {
        throw Failure(exit_input, "cannot read the input " + input.shown + ": " + reason(errno));
    }
    if (S_ISDIR(input.status.st_mode)) {
        throw Failure(exit_input, "cannot read the input " + input.shown + ": it is a folder");
    }
    if (regular_only && !input.regular()) {
        throw Failure(exit_input,
                      "cannot read the input " + input.shown + ": it is no regular file");
    }
    if (regular_only) fcntl(input.descriptor, F_SETFL, 0);  // reads that wait, as for any file
    if (standard && isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s: reading the input from standard input; end it with Ctrl-D\n",
                     program_name);
    }
    return input;
}

void spool_input(InputFile &input, const StopRequest &stop) {
    input.spool = scratch_file("a copy of " + input.shown, exit_input);
    const int error = copy_all(input.descriptor, input.spool.get(), &stop);
    if (error != 0) {
        throw Failure(exit_input, "cannot copy the input " + input.shown + ": " + reason(error));
    }
    lseek(input.spool.get(), 0, SEEK_SET);
    input.descriptor = input.spool.get();
    fstat(input.descriptor, &input.status);
}

OutputFile::OutputFile(const std::string &path, const InputFile &input, const OutputRules &rules) {
    if (path == "-") {
        shown_ = "standard output";
        struct stat status {};
        if (fstat(STDOUT_FILENO, &status) != 0) {
            throw Failure(exit_output, "cannot write to standard output: " + reason(errno));
        }
        if (!S_ISREG(status.st_mode)) {
            kind_ = Kind::stream;
            descriptor_ = STDOUT_FILENO;
            return;
        }
        // A file that the shell opened: written there only after success, by
        // copy from a file without a name, so a failure leaves it as it was.
        kind_ = Kind::copied_to_standard_output;
        copy_ = scratch_file("standard output", exit_output);
        descriptor_ = copy_.get();
        return;
    }
    const korin::files::FileIdentity input_identity{static_cast<std::uint64_t>(input.status.st_dev),
                                                    static_cast<std::uint64_t>(input.status.st_ino),
                                                    input.descriptor >= 0};
    korin::files::Fault fault = place_.open(path, input_identity, rules);
    shown_ = place_.shown();
    if (fault) throw Failure(exit_output, fault.message);
    descriptor_ = place_.handle();
}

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
        const int error =
            lseek(descriptor_, 0, SEEK_SET) != 0 ? errno : copy_all(descriptor_, STDOUT_FILENO);
        if (error != 0)
            throw Failure(exit_output, "cannot write to standard output: " + reason(error));
        return;
    }
    if (korin::files::Fault fault = place_.commit(synced)) {
        throw Failure(exit_output, fault.message);
    }
}

}  // namespace korin::cli
