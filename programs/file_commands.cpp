// The file commands: one INPUT OUTPUT pair, or several INPUTs into
// --output-dir, on worker threads while the main thread waits for them or
// for a signal that stops them.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "commands.hpp"
#include "file_places.hpp"
#include "format/cipher_text_check.h"
#include "key_source.hpp"
#include "korin_encrypt.hpp"
#include "messages.hpp"
#include "operations/file_session.hpp"
#include "operations/operations.hpp"
#include "progress.hpp"
#include "stop_signals.hpp"

namespace fs = std::filesystem;

namespace korin::cli {

namespace {

// A single file shows its progress on a terminal from this size on.
constexpr std::uintmax_t progress_threshold = 4 * 1024 * 1024;
// Finished outputs of a batch wait for one sync of their file system in
// groups of up to this many (each holds a descriptor meanwhile), or of this
// many bytes, so that large files are put in place as the batch goes on.
constexpr std::size_t commit_group_files = 64;
constexpr std::uintmax_t commit_group_bytes = 64 * 1024 * 1024;

// One input and where its output goes.
struct FileJob {
    std::string input, output;
};

// The outputs of `--output-dir DIR INPUT...`: NAME becomes DIR/NAME.korin when
// encrypting; NAME.korin becomes DIR/NAME when decrypting, any other name
// DIR/NAME.decrypted.
std::vector<FileJob> batch_jobs(const Arguments &args, bool encrypting) {
    std::vector<FileJob> jobs;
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
        jobs.push_back({input, (fs::path(args.output_dir) / output_name).string()});
    }
    return jobs;
}

// Refuses a batch, before anything is written, where an OUTPUT is also an
// INPUT or two INPUTs go to the same OUTPUT, judged by the files' identities
// (device and inode), whatever names and links lead to them.
void check_batch_identities(const std::vector<FileJob> &jobs) {
    std::map<std::pair<dev_t, ino_t>, std::size_t> inputs;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        struct stat status {};
        if (stat(jobs[i].input.c_str(), &status) == 0) {
            inputs.emplace(std::pair(status.st_dev, status.st_ino), i);
        }
    }
    // An existing output by its own identity; a new one by its folder's and its name.
    std::map<std::tuple<dev_t, ino_t, std::string>, std::size_t> outputs;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const FileJob &job = jobs[i];
        struct stat status {};
        std::tuple<dev_t, ino_t, std::string> identity;
        if (stat(job.output.c_str(), &status) == 0) {
            const auto input = inputs.find(std::pair(status.st_dev, status.st_ino));
            if (input != inputs.end()) {
                throw Failure(exit_usage, "the output " + quoted(job.output) + " of " +
                                              quoted(job.input) + " is the input " +
                                              quoted(jobs[input->second].input) +
                                              "; nothing was written");
            }
            identity = {status.st_dev, status.st_ino, ""};
        } else {
            const fs::path output(job.output);
            const fs::path folder = output.has_parent_path() ? output.parent_path() : ".";
            struct stat folder_status {};
            stat(folder.c_str(), &folder_status);
            identity = {folder_status.st_dev, folder_status.st_ino, output.filename().string()};
        }
        const auto [other, added] = outputs.emplace(identity, i);
        if (!added) {
            throw Failure(exit_usage, quoted(jobs[other->second].input) + " and " +
                                          quoted(job.input) + " would both be written to " +
                                          quoted(job.output) + "; nothing was written");
        }
    }
}

// Input bytes the library has done, judged by the output written so far.
std::uintmax_t input_done(bool encrypting, std::uintmax_t written) {
    constexpr std::uintmax_t header_digits = KORIN_CIPHER_TEXT_HEADER_DIGITS;
    if (encrypting) return written > header_digits ? (written - header_digits) / 2 : 0;
    return written == 0 ? 0 : header_digits + 2 * written;
}

// The stop request cut the file short: nothing of it is kept.
struct Stopped {};

// Encrypts or decrypts one file into an output ready to be put in place;
// throws Failure or Stopped.
OutputFile process_file(const FileJob &job, bool encrypting, const OutputRules &rules,
                        const char *key, const SignalStop &stop,
                        std::atomic<int> &output_descriptor) {
    InputFile input = open_input(job.input);
    OutputFile output(job.output, input, rules);
    // Into a stream, whose header cannot be rewritten at its end, encryption
    // reads its input twice.
    if (encrypting && output.is_stream() && lseek(input.descriptor, 0, SEEK_CUR) < 0) {
        spool_input(input, stop.request());
    }
    if (stop.stopping()) throw Stopped{};
    output_descriptor = output.descriptor();
    FileSession files(File::borrow(input.descriptor), File::borrow(output.descriptor()), key,
                      &stop.request());
    const std::int32_t code =
        encrypting ? encrypt_open_files(files, clock_seconds()) : decrypt_open_files(files);
    output_descriptor = -1;
    if (stop.stopping()) throw Stopped{};
    if (code != KORIN_OK) {
        throw file_failure(code, encrypting ? operation::encrypt_file : operation::decrypt_file,
                           input, output, files.input().error(), files.output().error());
    }
    return output;
}

// The outputs of a batch, put in place in groups: one sync of each file
// system for the group, then the renames, then one sync of each folder.
// A single file is synced on its own, which costs less than a file system.
class OutputCommits {
public:
    using Report = std::function<void(std::size_t job, const std::string &message, int status)>;
    OutputCommits(bool grouped, const SignalStop &stop, Report report)
        : grouped_(grouped), stop_(stop), report_(std::move(report)) {}

    // After a stop, an output that has not been put in place is dropped:
    // the program ends as soon as the groups already syncing are named.
    void add(std::size_t job, OutputFile output) {
        if (stop_.stopping()) return;
        if (!grouped_ || !output.needs_sync()) {
            commit_one(job, output, false);
            return;
        }
        struct stat status {};
        const std::uintmax_t size = fstat(output.descriptor(), &status) == 0
                                        ? static_cast<std::uintmax_t>(status.st_size)
                                        : 0;
        std::vector<Pending> group;
        {
            std::lock_guard lock(mutex_);
            pending_.push_back({job, std::move(output)});
            pending_bytes_ += size;
            if (pending_.size() < commit_group_files && pending_bytes_ < commit_group_bytes) return;
            group.swap(pending_);
            pending_bytes_ = 0;
        }
        commit(group);
    }

    // Puts what is still waiting in place.
    void flush() {
        std::vector<Pending> group;
        {
            std::lock_guard lock(mutex_);
            group.swap(pending_);
            pending_bytes_ = 0;
        }
        commit(group);
    }

private:
    struct Pending {
        std::size_t job;
        OutputFile output;
    };

    void commit_one(std::size_t job, OutputFile &output, bool synced) {
        try {
            output.commit(synced);
            if (!output.note().empty()) report_(job, output.note(), exit_ok);
        } catch (const Failure &failure) {
            report_(job, failure.message, failure.status);
        }
    }

    void commit(std::vector<Pending> &group) {
        bool synced = !group.empty();
        std::set<dev_t> devices;
        for (Pending &pending : group) {
            struct stat status {};
            if (fstat(pending.output.descriptor(), &status) != 0) {
                synced = false;
            } else if (devices.insert(status.st_dev).second) {
                synced = synced && syncfs(pending.output.descriptor()) == 0;
            }
        }
        std::set<std::pair<dev_t, ino_t>> folders;
        std::vector<int> folders_to_sync;
        for (Pending &pending : group) {
            commit_one(pending.job, pending.output, synced);
            struct stat status {};
            if (synced && fstat(pending.output.folder(), &status) == 0 &&
                folders.insert({status.st_dev, status.st_ino}).second) {
                folders_to_sync.push_back(pending.output.folder());
            }
        }
        for (int folder : folders_to_sync) fsync(folder);
    }

    bool grouped_;
    const SignalStop &stop_;
    Report report_;
    std::mutex mutex_;
    std::vector<Pending> pending_;
    std::uintmax_t pending_bytes_ = 0;
};

// Starts up to `wanted` threads running `work(worker)`; fewer when the system
// refuses more (a process limit), which `note` hears of once.
std::vector<std::thread> start_workers(std::size_t wanted,
                                       const std::function<void(std::size_t)> &work,
                                       const std::function<void(const std::string &)> &note) {
    std::vector<std::thread> threads;
    for (std::size_t worker = 0; worker < wanted; ++worker) {
        try {
            threads.emplace_back(work, worker);
        } catch (const std::system_error &error) {
            note("the system refused another thread (" + std::string(error.what()) +
                 "); going on with " + std::to_string(threads.size()) + " of " +
                 std::to_string(wanted) + " workers");
            break;
        }
    }
    return threads;
}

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
    const bool batch = !args.output_dir.empty();
    const std::vector<FileJob> jobs =
        batch ? batch_jobs(args, encrypting)
              : std::vector<FileJob>{{args.operands[0], args.operands[1]}};
    if (batch) check_batch_identities(jobs);
    Secret key;
    read_key(args.key_file, encrypting ? KeyUse::encrypting : KeyUse::decrypting, key);
    const operation op = encrypting ? operation::encrypt_file : operation::decrypt_file;
    std::optional<korin::detail::key_copy> key_text;
    try {
        key_text.emplace(op, key.view());
    } catch (const korin::error &failure) {
        throw Failure(exit_key, failure.code().message());
    }
    const OutputRules rules{!encrypting, args.force};

    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers =
        std::min<std::size_t>(args.jobs ? args.jobs : processors, jobs.size());
    std::vector<std::uintmax_t> sizes;
    for (const FileJob &job : jobs) {
        std::error_code size_error;
        const bool known = job.input != "-" && fs::is_regular_file(job.input, size_error);
        sizes.push_back(known ? fs::file_size(job.input, size_error) : 0);
    }
    const std::uintmax_t total_bytes = std::accumulate(sizes.begin(), sizes.end(), 0ull);

    // From here on, the ending signals stop the work; every thread started
    // below inherits their block.
    SignalStop stop;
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
    const auto message = [&](const std::string &text) {
        progress.report(std::string(program_name) + ": " + args.command + ": " + text);
    };

    std::vector<int> statuses(jobs.size(), exit_ok);
    OutputCommits commits(batch, stop, [&](std::size_t job, const std::string &text, int status) {
        if (status != exit_ok) statuses[job] = status;
        message(text);
    });
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> running{0};
    const auto work = [&](std::size_t worker) {
        for (std::size_t i; !stop.stopping() && (i = next++) < jobs.size();) {
            try {
                std::optional<OutputFile> output;
                {
                    const struct InFlight {
                        std::atomic<std::uintmax_t> &finished;
                        std::uintmax_t size;
                        ~InFlight() { finished += size; }
                    } in_flight{finished_bytes, sizes[i]};
                    output.emplace(process_file(jobs[i], encrypting, rules, key_text->c_str(), stop,
                                                written[worker]));
                }
                commits.add(i, std::move(*output));
            } catch (const Stopped &) {
                break;
            } catch (const Failure &failure) {
                if (stop.stopping()) break;  // the stop cut it short: no message
                statuses[i] = failure.status;
                message(failure.message);
            } catch (const std::exception &failure) {
                statuses[i] = exit_unexpected;
                message(std::string("unexpected failure: ") + failure.what());
            }
            progress.count_file();
        }
    };

    int signal_number = 0;
    running = workers;
    // The workers start their work together, once every thread that the
    // system allows has started and `running` counts exactly them.
    std::atomic<bool> all_started{false};
    const auto worker_thread = [&](std::size_t worker) {
        SignalStop::enter_worker();
        all_started.wait(false);
        work(worker);
        if (--running == 0) stop.workers_done();
    };
    std::vector<std::thread> threads = start_workers(workers, worker_thread, message);
    if (threads.empty()) {
        // Not even one thread: the work runs here, and a signal sets the
        // request from its handler.
        running = 0;
        stop.handle_here();
        work(0);
        signal_number = stop.signal_handled_here();
    } else {
        running -= workers - threads.size();
        all_started = true;
        all_started.notify_all();
        std::vector<pthread_t> handles;
        for (std::thread &thread : threads) handles.push_back(thread.native_handle());
        if (running > 0) signal_number = stop.wait(handles, running);
        for (std::thread &thread : threads) thread.join();
    }
    if (signal_number != 0 || stop.stopping()) {
        progress.finish(false);
        throw EndedBySignal{signal_number ? signal_number : SIGTERM};
    }
    commits.flush();

    const auto failed = std::find_if(statuses.begin(), statuses.end(),
                                     [](int status) { return status != exit_ok; });
    progress.finish(failed == statuses.end());
    return failed == statuses.end() ? exit_ok : *failed;
}

}  // namespace

int run_encrypt_file(const Arguments &args) { return run_files(args, true); }
int run_decrypt_file(const Arguments &args) { return run_files(args, false); }

}  // namespace korin::cli
