#include "file_work.hpp"

#include <string>
#include <system_error>
#include <thread>

#include "cli.hpp"
#include "format/cipher_text_check.h"
#include "korin_encrypt.hpp"
#include "messages.hpp"
#include "operations/opened_files.hpp"
#include "operations/operations.hpp"
#include "platform/console.hpp"

namespace korin::cli {

namespace {

using korin::operation;

// Decrypts `input` from its current position into nothing, to learn whether
// its checksum matches, and goes back to that position; throws Failure (for
// `output`'s message) or Stopped. `in_flight`, when given, watches the input.
void check_checksum(const InputFile &input, const OutputFile &output, const char *key,
                    const SignalStop &stop, FileInFlight *in_flight) {
    const std::int64_t start = platform::position(input.descriptor);
    const Descriptor nothing = platform::null_output();
    if (!nothing) {
        throw Failure(exit_unexpected, std::string("cannot open ") + platform::null_device + ": " +
                                           platform::reason(platform::last_error()));
    }
    if (in_flight) in_flight->descriptor = input.descriptor;
    OpenedFiles files(File::borrow(input.descriptor), File::borrow(nothing.get()), key,
                      &stop.request());
    const std::int32_t code = decrypt_open_files(files);
    if (in_flight) in_flight->descriptor = platform::no_handle();
    if (stop.stopping()) throw Stopped{};
    if (code != KORIN_OK) {
        throw file_failure(code, operation::decrypt_file, input, output, files.input().error(), 0);
    }
    if (!platform::seek(input.descriptor, start)) {
        throw Failure(exit_input, "cannot read the input " + input.shown + " a second time: " +
                                      platform::reason(platform::last_error()));
    }
}

// The pipe between the decryption and the encryption of a rekey: the plain
// text is in the kernel's pipe buffer only.
struct PlainPipe {
    Descriptor read_end, write_end;
    PlainPipe() {
        if (!platform::make_pipe(read_end, write_end)) {
            throw Failure(exit_unexpected,
                          "cannot make a pipe: " + platform::reason(platform::last_error()));
        }
    }
};

// Decrypts `input` under the old key into a pipe and encrypts what comes out
// of it under the new key into `output`, at once; a file whose plain text
// fits into the pipe takes one thread, a larger one two.
void rekey_into(const InputFile &input, OutputFile &output, const FileWork &work,
                const SignalStop &stop) {
    PlainPipe pipe;
    std::int32_t decrypted = KORIN_OK;
    int input_error = 0;
    const auto decrypt = [&] {
        OpenedFiles files(File::borrow(input.descriptor), File::borrow(pipe.write_end.get()),
                          work.key, &stop.request());
        decrypted = decrypt_open_files(files);
        input_error = files.input().error();
        pipe.write_end = Descriptor();  // the end of the plain text
    };
    const std::uintmax_t cipher_size = input.status.size;
    constexpr std::uintmax_t header_digits = KORIN_CIPHER_TEXT_HEADER_DIGITS;
    const std::uintmax_t plain_size =
        cipher_size > header_digits ? (cipher_size - header_digits + 1) / 2 : 0;
    const std::size_t capacity = platform::pipe_capacity(pipe.write_end.get());
    std::thread decryption;
    if (capacity > 0 && plain_size < capacity) {
        // Should the file have grown since, a full pipe fails the write
        // rather than wait for a reader that is not there yet.
        platform::never_wait_on_writes(pipe.write_end.get());
        decrypt();
    } else {
        try {
            decryption = std::thread(decrypt);
        } catch (const std::system_error &error) {
            throw Failure(exit_unexpected,
                          "the system refused a thread: " + std::string(error.what()));
        }
    }
    OpenedFiles files(File::borrow(pipe.read_end.get()), File::borrow(output.descriptor()),
                      work.new_key, &stop.request());
    const std::int32_t encrypted = encrypt_open_files(files, clock_seconds());
    const int output_error = files.output().error();
    // A decryption still writing finds the pipe closed (EPIPE) and ends.
    pipe.read_end = Descriptor();
    if (decryption.joinable()) decryption.join();
    if (stop.stopping()) throw Stopped{};
    if (decrypted != KORIN_OK && decrypted != KORIN_FILE_OUTPUT_FAILED) {
        throw file_failure(decrypted, operation::decrypt_file, input, output, input_error, 0);
    }
    if (encrypted != KORIN_OK) {
        throw file_failure(encrypted, operation::encrypt_file, input, output, 0, output_error);
    }
    if (decrypted != KORIN_OK) {
        throw Failure(exit_unexpected, input.shown + ": the decryption stopped early; " +
                                           output.left_after_failure());
    }
}

}  // namespace

std::uintmax_t input_done(FileMode mode, const FileInFlight &in_flight) {
    const Handle descriptor = in_flight.descriptor;
    if (descriptor == platform::no_handle()) return 0;
    if (mode == FileMode::rekey) {
        const std::int64_t position = platform::position(descriptor);
        return in_flight.base + (position > 0 ? static_cast<std::uintmax_t>(position) : 0);
    }
    platform::FileStatus status;
    if (!platform::status_of(descriptor, status)) return 0;
    const std::uintmax_t written = status.size;
    constexpr std::uintmax_t header_digits = KORIN_CIPHER_TEXT_HEADER_DIGITS;
    if (mode == FileMode::encrypt)
        return written > header_digits ? (written - header_digits) / 2 : 0;
    return written == 0 ? 0 : header_digits + 2 * written;
}

OutputFile process_file(const FileJob &job, const FileWork &work, const SignalStop &stop,
                        FileInFlight &in_flight) {
    InputFile input = open_input(job.input, work.mode == FileMode::rekey);
    const bool decrypting = work.mode != FileMode::encrypt;
    OutputRules rules;
    rules.decrypting = work.mode == FileMode::decrypt;
    rules.force = work.force;
    rules.derived = job.derived_output;
    rules.in_place = work.mode == FileMode::rekey;
    rules.force_words = "--force";
    OutputFile output(job.output, input, rules);
    if (stop.stopping()) throw Stopped{};

    if (work.mode == FileMode::rekey) {
        in_flight.base = 0;
        check_checksum(input, output, work.key, stop, &in_flight);
        in_flight.base = input.status.size;
        in_flight.descriptor = input.descriptor;
        rekey_into(input, output, work, stop);
        in_flight.descriptor = platform::no_handle();
        return output;
    }
    if (decrypting && output.is_stream() && platform::is_terminal(output.descriptor()) &&
        !work.force) {
        throw Failure(exit_usage, "the output " + output.shown() +
                                      " is a terminal, and the plain text may be binary: redirect "
                                      "it, or give --force");
    }
    // Into a stream, whose header cannot be rewritten at its end, encryption
    // reads its input twice; decryption checks the checksum first, unless
    // told not to.
    const bool read_twice = output.is_stream() && (!decrypting || !work.unverified);
    // Where nothing interrupts a blocking read (Windows), a stream is
    // copied first, by reads that see a stop request.
    const bool copied_to_stop = !platform::stream_reads_stop && !work.unverified;
    if ((read_twice || copied_to_stop) && platform::position(input.descriptor) < 0) {
        spool_input(input, stop.request());
    }
    if (stop.stopping()) throw Stopped{};
    if (decrypting && read_twice) {
        output.set_stream_written(false);
        check_checksum(input, output, work.key, stop, nullptr);
        output.set_stream_written(true);
    }
    in_flight.descriptor = output.descriptor();
    OpenedFiles files(File::borrow(input.descriptor), File::borrow(output.descriptor()), work.key,
                      &stop.request());
    const std::int32_t code =
        decrypting ? decrypt_open_files(files) : encrypt_open_files(files, clock_seconds());
    in_flight.descriptor = platform::no_handle();
    if (stop.stopping()) throw Stopped{};
    if (code != KORIN_OK) {
        throw file_failure(code, decrypting ? operation::decrypt_file : operation::encrypt_file,
                           input, output, files.input().error(), files.output().error());
    }
    return output;
}

}  // namespace korin::cli
