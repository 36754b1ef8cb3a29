#include "commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "cipher_text_check.hpp"
#include "cli.hpp"
#include "file_plumbing.hpp"
#include "key_source.hpp"
#include "korin_encrypt.hpp"
#include "messages.hpp"
#include "progress.hpp"

namespace fs = std::filesystem;

namespace korin::cli {

namespace {

// A single file shows its progress on a terminal from this size on.
constexpr std::uintmax_t progress_threshold = 4 * 1024 * 1024;
constexpr std::uintmax_t header_digits = KORIN_CIPHER_TEXT_SIZE(0) - 1;

// Standard input, in binary, without one trailing line end.
std::string read_standard_input(std::string_view what) {
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s: reading the %.*s from standard input; end it with Ctrl-D\n",
                     program_name, static_cast<int>(what.size()), what.data());
    }
    std::string text;
    char block[64 * 1024];
    // A short read means end of input: on a terminal, reading on after it
    // would wait for a second end-of-file.
    for (std::size_t got = sizeof block; got == sizeof block;) {
        got = std::fread(block, 1, sizeof block, stdin);
        text.append(block, got);
    }
    if (std::ferror(stdin)) throw Failure(exit_input, "cannot read standard input");
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

std::string text_operand(const Arguments &args, std::size_t index, std::string_view what) {
    if (index < args.operands.size() && args.operands[index] != "-") return args.operands[index];
    return read_standard_input(what);
}

// A cipher text as given, less surrounding white space; refused unless it
// is 6 + 2n hexadecimal digits, or --lenient is given.
std::string cipher_operand(const Arguments &args, std::size_t index) {
    std::string text(trim_white_space(text_operand(args, index, "cipher text")));
    if (!args.lenient && !text.empty()) {
        const CipherTextFault fault = check_cipher_text(text);
        if (fault.kind != CipherTextFault::none) {
            throw Failure(exit_checksum, "not a cipher text: " + describe(fault, false) +
                                             " (--lenient decodes it anyway)");
        }
    }
    return text;
}

void write_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw Failure(exit_output, "cannot write to standard output");
    }
}

// One input and where its output goes.
struct FileJob {
    std::string input, output;
};

// The outputs of `--output-dir DIR INPUT...`: NAME becomes DIR/NAME.korin when
// encrypting; NAME.korin becomes DIR/NAME when decrypting, any other name
// DIR/NAME.decrypted.
std::vector<FileJob> batch_jobs(const Arguments &args, bool encrypting) {
    std::vector<FileJob> jobs;
    std::set<std::string> outputs;
    for (const std::string &input : args.operands) {
        const std::string name = fs::path(input).filename().string();
        if (input == "-" || name.empty() || name == "." || name == "..") {
            throw Failure(exit_usage, "with --output-dir, each INPUT must name a file");
        }
        std::string output_name;
        constexpr std::string_view suffix = ".korin";
        if (encrypting) {
            output_name = name + std::string(suffix);
        } else if (name.size() > suffix.size() && name.ends_with(suffix)) {
            output_name = name.substr(0, name.size() - suffix.size());
        } else {
            output_name = name + ".decrypted";
        }
        const std::string output = (fs::path(args.output_dir) / output_name).string();
        if (!outputs.insert(output).second) {
            throw Failure(exit_usage, "two INPUTs would both be written to '" + output + "'");
        }
        jobs.push_back({input, output});
    }
    return jobs;
}

// Input bytes the library has done, judged by the output written so far.
std::uintmax_t input_done(bool encrypting, std::uintmax_t written) {
    if (encrypting) return written > header_digits ? (written - header_digits) / 2 : 0;
    return written == 0 ? 0 : header_digits + 2 * written;
}

// One file's part in the progress display: its output while the library
// writes it, then its input bytes as done, however it ended.
struct InFlight {
    std::atomic<int> &output_descriptor;
    std::atomic<std::uintmax_t> &finished_bytes;
    std::uintmax_t input_size;
    ~InFlight() {
        finished_bytes += input_size;
        output_descriptor = -1;
    }
};

// Encrypts or decrypts one file into place; throws Failure.
void process_file(const FileJob &job, bool encrypting, std::string_view key,
                  std::atomic<int> &output_descriptor) {
    Input input = prepare_input(job.input);
    Output output = prepare_output(job.output, input, !encrypting);
    if (encrypting) prepare_encryption_input(input, output);
    if (output.temporary) output_descriptor = output.temporary->descriptor();
    try {
        if (encrypting) {
            korin::encrypt_file(input.library_path, output.library_path, key);
        } else {
            korin::decrypt_file(input.library_path, output.library_path, key);
        }
    } catch (const korin::error &error) {
        throw file_failure(error, input, output);
    }
    commit(output);
}

// The file commands: one INPUT OUTPUT pair, or several INPUTs into --output-dir.
int run_files(const Arguments &args, bool encrypting) {
    if (args.output_dir.empty() && args.operands.size() != 2) {
        throw Failure(exit_usage, std::string(args.operands.size() < 2 ? "missing" : "extra") +
                                      " argument (several INPUTs need --output-dir DIR); see '" +
                                      program_name + " " + args.command + " --help'");
    }
    std::error_code error;
    if (!args.output_dir.empty() && !fs::is_directory(args.output_dir, error)) {
        throw Failure(exit_output, "the output folder '" + args.output_dir + "' is no folder");
    }
    const std::vector<FileJob> jobs =
        args.output_dir.empty() ? std::vector<FileJob>{{args.operands[0], args.operands[1]}}
                                : batch_jobs(args, encrypting);
    Secret key;
    read_key(args.key_file, encrypting ? KeyUse::encrypting : KeyUse::decrypting, key);

    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers =
        std::min<std::size_t>(args.jobs ? args.jobs : processors, jobs.size());
    remove_temporary_files_on_signal(2 * workers);  // a spooled input and an output each

    std::vector<std::uintmax_t> sizes;
    for (const FileJob &job : jobs) {
        std::error_code error;
        const bool known = job.input != "-" && fs::is_regular_file(job.input, error);
        sizes.push_back(known ? fs::file_size(job.input, error) : 0);
    }
    const std::uintmax_t total_bytes = std::accumulate(sizes.begin(), sizes.end(), 0ull);
    // Each worker's output in progress, and the input bytes of the files done.
    const auto written = std::make_unique<std::atomic<int>[]>(workers);
    for (std::size_t i = 0; i < workers; ++i) written[i] = -1;
    std::atomic<std::uintmax_t> finished_bytes{0};
    const bool show = args.progress && stderr_is_terminal() &&
                      (jobs.size() > 1 || total_bytes >= progress_threshold);
    ProgressDisplay progress(show, encrypting ? "encrypting" : "decrypting", total_bytes,
                             jobs.size(), [&] {
                                 std::uintmax_t done = finished_bytes;
                                 for (std::size_t i = 0; i < workers; ++i) {
                                     struct stat status {};
                                     const int descriptor = written[i];
                                     if (descriptor >= 0 && fstat(descriptor, &status) == 0) {
                                         done += input_done(encrypting, status.st_size);
                                     }
                                 }
                                 return done;
                             });

    std::vector<int> statuses(jobs.size(), exit_ok);
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t worker) {
        for (std::size_t i; (i = next++) < jobs.size();) {
            try {
                const InFlight in_flight{written[worker], finished_bytes, sizes[i]};
                process_file(jobs[i], encrypting, key.view(), written[worker]);
            } catch (const Failure &failure) {
                statuses[i] = failure.status;
                progress.report(std::string(program_name) + ": " + args.command + ": " +
                                failure.message);
            } catch (const std::exception &error) {
                statuses[i] = exit_unexpected;
                progress.report(std::string(program_name) + ": " + args.command +
                                ": unexpected failure: " + error.what());
            }
            progress.count_file();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t worker = 1; worker < workers; ++worker) threads.emplace_back(work, worker);
    work(0);
    for (std::thread &thread : threads) thread.join();

    const auto failed = std::find_if(statuses.begin(), statuses.end(),
                                     [](int status) { return status != exit_ok; });
    progress.finish(failed == statuses.end());
    return failed == statuses.end() ? exit_ok : *failed;
}

std::string hex_byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

}  // namespace

int run_encrypt(const Arguments &args) {
    Secret key;
    read_key(args.key_file, KeyUse::encrypting, key);
    const std::string plain = text_operand(args, 0, "text");
    try {
        write_line(korin::encrypt(plain, key.view()));
    } catch (const korin::error &error) {
        throw text_failure(error);
    }
    return exit_ok;
}

int run_decrypt(const Arguments &args) {
    Secret key;
    read_key(args.key_file, KeyUse::decrypting, key);
    const std::string cipher = cipher_operand(args, 0);
    try {
        write_line(korin::decrypt(cipher, key.view()));
    } catch (const korin::error &error) {
        throw text_failure(error);
    }
    return exit_ok;
}

int run_compare(const Arguments &args) {
    Secret key;
    if (args.operands[0] == "-" && (args.operands.size() == 1 || args.operands[1] == "-")) {
        throw Failure(exit_usage, "CIPHER and TEXT cannot both come from standard input");
    }
    read_key(args.key_file, KeyUse::decrypting, key);
    const std::string cipher = cipher_operand(args, 0);
    const std::string plain = text_operand(args, 1, "text");
    bool equal = false;
    try {
        equal = korin::matches(cipher, plain, key.view());
    } catch (const korin::error &error) {
        throw text_failure(error);
    }
    write_line(equal ? "equal" : "different");
    return equal ? exit_ok : exit_differ;
}

int run_inspect(const Arguments &args) {
    const std::string &operand = args.operands[0];
    CipherTextCheck check;
    std::error_code error;
    const bool from_file = operand == "-" || fs::exists(operand, error);
    if (from_file) {
        const int file =
            operand == "-" ? STDIN_FILENO : open(operand.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0 || fs::is_directory(operand, error)) {
            throw Failure(exit_input, "cannot read '" + operand + "': " +
                                          (file < 0 ? std::strerror(errno) : "it is a folder"));
        }
        char block[64 * 1024];
        for (ssize_t got; (got = read(file, block, sizeof block)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw Failure(exit_input, "cannot read '" + operand + "'");
            check.add({block, static_cast<std::size_t>(got)});
        }
        if (file != STDIN_FILENO) close(file);
    } else {
        check.add(operand);
    }
    const CipherTextFault fault = check.fault();
    std::string report = std::string(from_file ? "file" : "text") + ": " +
                         (fault.kind == CipherTextFault::none
                              ? "a well-formed cipher text"
                              : "not a well-formed cipher text: " + describe(fault, from_file)) +
                         "\ncharacters: " + std::to_string(check.length());
    if (fault.kind == CipherTextFault::none) {
        report += "\nplain length: " + std::to_string((check.length() - header_digits) / 2) +
                  " bytes\nchecksum: " + hex_byte(check.header_field(0)) +
                  "\nkey offset: " + hex_byte(check.header_field(1)) +
                  "\ncounter start: " + hex_byte(check.header_field(2));
    }
    write_line(report);
    return fault.kind == CipherTextFault::none ? exit_ok : exit_checksum;
}

int run_encrypt_file(const Arguments &args) { return run_files(args, true); }
int run_decrypt_file(const Arguments &args) { return run_files(args, false); }

int run_version(const Arguments &) {
    write_line(korin::version());
    return exit_ok;
}

}  // namespace korin::cli
