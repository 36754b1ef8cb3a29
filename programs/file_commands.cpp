// The file commands: one INPUT OUTPUT pair, or several INPUTs into
// --output-dir, on worker threads while the main thread waits for them or
// for a signal that stops them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "file_work.hpp"
#include "format/cipher_text_check.h"
#include "key_copy.hpp"
#include "key_source.hpp"
#include "korin_encrypt.hpp"
#include "messages.hpp"
#include "operations/opened_files.hpp"
#include "operations/operations.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/stop.hpp"
#include "progress.hpp"
#include "text_encoding.hpp"

namespace fs = std::filesystem;

namespace korin::cli {

namespace {

// Finished outputs of a batch wait for one sync of their file system in
// groups of up to this many (each holds a descriptor meanwhile), or of this
// many bytes, so that large files are put in place as the batch goes on.
constexpr std::size_t commit_group_files = 64;
constexpr std::uintmax_t commit_group_bytes = 64 * 1024 * 1024;

constexpr std::string_view cipher_suffix = ".korin";

// The name decrypt-file gives the output of `name`: without ".korin", or ""
// when it does not end so.
std::string decrypted_name(const std::string &name) {
    if (name.size() > cipher_suffix.size() && name.ends_with(cipher_suffix)) {
        return name.substr(0, name.size() - cipher_suffix.size());
    }
    return {};
}

// The OUTPUT of INPUT alone, or "" when it has none.
std::string derived_output(const std::string &input, bool encrypting) {
    if (input == "-") return {};
    if (encrypting) return input + std::string(cipher_suffix);
    const fs::path path = platform::path_of(input);
    const std::string name = decrypted_name(platform::text_of(path.filename()));
    return name.empty() ? name : platform::text_of(path.parent_path() / platform::path_of(name));
}

// The jobs of the command line. `--output-dir DIR INPUT...`: NAME becomes
// DIR/NAME.korin when encrypting; NAME.korin becomes DIR/NAME when
// decrypting, any other name DIR/NAME.decrypted. INPUT alone: INPUT.korin
// when encrypting, NAME.korin becomes NAME when decrypting. rekey: each FILE
// in place.
std::vector<FileJob> file_jobs(const Arguments &args, FileMode mode) {
    std::vector<FileJob> jobs;
    if (mode == FileMode::rekey) {
        for (const std::string &input : args.operands) {
            if (input == "-")
                throw Failure(exit_usage, "- is for cipher texts alone" + see_help(args.command));
            jobs.push_back({input, input, false});
        }
        return jobs;
    }
    const bool encrypting = mode == FileMode::encrypt;
    if (args.output_dir.empty()) {
        if (args.operands.size() == 2) return {{args.operands[0], args.operands[1], false}};
        if (args.operands.size() > 2) {
            throw Failure(exit_usage, "extra argument (several INPUTs need --output-dir DIR)" +
                                          see_help(args.command));
        }
        const std::string &input = args.operands[0];
        const std::string output = derived_output(input, encrypting);
        if (output.empty()) {
            throw Failure(exit_usage,
                          std::string("missing OUTPUT: ") +
                              (input == "-" ? "standard input needs one"
                                            : "only a name ending in .korin gives one") +
                              see_help(args.command));
        }
        return {{input, output, true}};
    }
    for (const std::string &input : args.operands) {
        const std::string name = platform::text_of(platform::path_of(input).filename());
        if (input == "-" || name.empty() || name == "." || name == "..") {
            throw Failure(exit_usage, "with --output-dir, each INPUT must name a file");
        }
        std::string output_name =
            encrypting ? name + std::string(cipher_suffix) : decrypted_name(name);
        if (output_name.empty()) output_name = name + ".decrypted";
        jobs.push_back(
            {input,
             platform::text_of(platform::path_of(args.output_dir) / platform::path_of(output_name)),
             true});
    }
    return jobs;
}

// Refuses a batch, before anything is written, where an OUTPUT is also an
// INPUT or two INPUTs go to the same OUTPUT, judged by the files' identities
// (device and inode), whatever names and links lead to them. `in_place`:
// each output is its own input (rekey), and only two alike are refused.
void check_batch_identities(const std::vector<FileJob> &jobs, bool in_place) {
    using Identity = std::pair<std::uint64_t, std::uint64_t>;
    std::map<Identity, std::size_t> inputs;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        platform::FileStatus status;
        if (platform::status_of_path(jobs[i].input, status) && status.identity.known) {
            inputs.emplace(Identity(status.identity.device, status.identity.index), i);
        }
    }
    // An existing output by its own identity; a new one by its folder's and its name.
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::string>, std::size_t> outputs;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const FileJob &job = jobs[i];
        platform::FileStatus status;
        std::tuple<std::uint64_t, std::uint64_t, std::string> identity;
        if (platform::status_of_path(job.output, status)) {
            const auto input = inputs.find(Identity(status.identity.device, status.identity.index));
            if (input != inputs.end() && !in_place) {
                throw Failure(exit_usage, "the output " + quoted(job.output) + " of " +
                                              quoted(job.input) + " is the input " +
                                              quoted(jobs[input->second].input) +
                                              "; nothing was written");
            }
            identity = {status.identity.device, status.identity.index, ""};
        } else {
            const fs::path output = platform::path_of(job.output);
            const fs::path folder = output.has_parent_path() ? output.parent_path() : ".";
            platform::FileStatus folder_status;
            platform::status_of_path(platform::text_of(folder), folder_status);
            identity = {folder_status.identity.device, folder_status.identity.index,
                        platform::text_of(output.filename())};
        }
        const auto [other, added] = outputs.emplace(identity, i);
        if (!added) {
            throw Failure(exit_usage, quoted(jobs[other->second].input) + " and " +
                                          quoted(job.input) + " would both be written to " +
                                          quoted(job.output) + "; nothing was written");
        }
    }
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
        platform::FileStatus status;
        const std::uintmax_t size =
            platform::status_of(output.descriptor(), status) ? status.size : 0;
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
        std::set<std::uint64_t> devices;
        for (Pending &pending : group) {
            platform::FileStatus status;
            if (!platform::status_of(pending.output.descriptor(), status)) {
                synced = false;
            } else if (devices.insert(status.identity.device).second) {
                synced = synced && platform::sync_file_system(pending.output.descriptor());
            }
        }
        std::set<std::pair<std::uint64_t, std::uint64_t>> folders;
        std::vector<int> folders_to_sync;
        for (Pending &pending : group) {
            commit_one(pending.job, pending.output, synced);
            const platform::FileIdentity folder =
                platform::folder_identity(pending.output.folder());
            if (synced && folder.known && folders.insert({folder.device, folder.index}).second) {
                folders_to_sync.push_back(pending.output.folder());
            }
        }
        for (int folder : folders_to_sync) platform::sync_folder(folder);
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

// Looks at each INPUT before any key is read, so that what cannot be read
// is named at once; a failed one is marked in `statuses` and reported. A
// regular file is opened and closed again; a FIFO or device only checked
// for permission, since opening it would be seen by its other end.
void check_inputs(const std::vector<FileJob> &jobs, FileMode mode, std::vector<int> &statuses,
                  const std::string &command) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::string &path = jobs[i].input;
        if (path == "-") continue;
        platform::FileStatus status;
        try {
            if (mode == FileMode::rekey) {
                open_input(path, true);
            } else if (platform::status_of_path(path, status) &&
                       status.kind == platform::FileKind::stream) {
                if (const int error = platform::check_readable(path); error != 0) {
                    throw Failure(exit_input, "cannot read the input " + quoted(path) + ": " +
                                                  platform::reason(error));
                }
            } else {
                open_input(path);
            }
        } catch (const Failure &failure) {
            statuses[i] = failure.status;
            platform::write_text(
                stderr, std::string(program_name) + ": " + command + ": " + failure.message + "\n");
        }
    }
}

// "1.2 MiB" and the like.
std::string amount(std::uintmax_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%ju bytes", bytes);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s",
                      bytes < 1024 * 1024 ? bytes / 1024.0 : bytes / (1024.0 * 1024.0),
                      bytes < 1024 * 1024 ? "KiB" : "MiB");
    }
    return text;
}

int run_files(const Arguments &args, FileMode mode) {
    std::error_code error;
    if (!args.output_dir.empty() && !fs::is_directory(platform::path_of(args.output_dir), error)) {
        throw Failure(exit_output, "the output folder '" + args.output_dir + "' is no folder");
    }
    const bool encrypting = mode == FileMode::encrypt;
    const std::vector<FileJob> jobs = file_jobs(args, mode);
    const bool batch = jobs.size() > 1 || !args.output_dir.empty();
    if (batch) check_batch_identities(jobs, mode == FileMode::rekey);
    if (mode == FileMode::decrypt && jobs.size() == 1 && jobs[0].output == "-" && !args.force &&
        platform::is_terminal(platform::standard_output())) {
        throw Failure(exit_usage,
                      "standard output is a terminal, and the plain text may be binary: redirect "
                      "it, or give --force");
    }
    std::vector<int> statuses(jobs.size(), exit_ok);
    check_inputs(jobs, mode, statuses, args.command);
    if (std::all_of(statuses.begin(), statuses.end(),
                    [](int status) { return status != exit_ok; })) {
        return statuses.front();
    }

    const Encodings encodings(args.encoding, args.key_file_encoding);
    Secret key, new_key;
    read_key(key_source(args), encrypting ? KeyUse::encrypting : KeyUse::decrypting, encodings,
             key);
    if (mode == FileMode::rekey)
        read_key(new_key_source(args), KeyUse::encrypting, encodings, new_key);
    const operation op = encrypting ? operation::encrypt_file : operation::decrypt_file;
    std::optional<KeyCopy> key_text, new_key_text;
    try {
        key_text.emplace(op, key.view());
        if (mode == FileMode::rekey) new_key_text.emplace(operation::encrypt_file, new_key.view());
    } catch (const korin::error &failure) {
        throw Failure(exit_key, failure.code().message());
    }
    FileWork work{mode, key_text->c_str(), new_key_text ? new_key_text->c_str() : nullptr};
    work.force = args.force;
    work.unverified = args.unverified;

    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers =
        std::min<std::size_t>(args.jobs ? args.jobs : processors, jobs.size());
    std::vector<std::uintmax_t> sizes;
    for (const FileJob &job : jobs) {
        std::error_code size_error;
        const fs::path input = platform::path_of(job.input);
        const bool known = job.input != "-" && fs::is_regular_file(input, size_error);
        sizes.push_back(known ? fs::file_size(input, size_error) : 0);
    }
    const std::uintmax_t total_bytes = std::accumulate(sizes.begin(), sizes.end(), 0ull);
    // A rekey reads each file twice: once to check it, once to rekey it.
    const std::uintmax_t passes = mode == FileMode::rekey ? 2 : 1;
    const auto started = std::chrono::steady_clock::now();

    // From here on, the ending signals stop the work; every thread started
    // below inherits their block.
    SignalStop stop;
    // Each worker's file in flight, and the input bytes of the files done.
    const auto in_flight = std::make_unique<FileInFlight[]>(workers);
    std::atomic<std::uintmax_t> finished_bytes{0};
    const bool show = args.progress && stderr_is_terminal() &&
                      (jobs.size() > 1 || total_bytes >= progress_threshold);
    const char *label = mode == FileMode::rekey ? "rekeying"
                        : encrypting            ? "encrypting"
                                                : "decrypting";
    ProgressDisplay progress(show, label, passes * total_bytes, jobs.size(), [&] {
        std::uintmax_t done = finished_bytes;
        for (std::size_t i = 0; i < workers; ++i) done += input_done(mode, in_flight[i]);
        return done;
    });
    const auto message = [&](const std::string &text) {
        progress.report(std::string(program_name) + ": " + args.command + ": " + text);
    };

    OutputCommits commits(batch, stop, [&](std::size_t job, const std::string &text, int status) {
        if (status != exit_ok) statuses[job] = status;
        message(text);
    });
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> running{0};
    const auto work_on_files = [&](std::size_t worker) {
        for (std::size_t i; !stop.stopping() && (i = next++) < jobs.size();) {
            if (statuses[i] != exit_ok) {  // its input failed the first look
                progress.count_file();
                continue;
            }
            try {
                std::optional<OutputFile> output;
                {
                    const struct Finished {
                        std::atomic<std::uintmax_t> &finished;
                        std::uintmax_t size;
                        ~Finished() { finished += size; }
                    } finished{finished_bytes, passes * sizes[i]};
                    output.emplace(process_file(jobs[i], work, stop, in_flight[worker]));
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
    // (A mutex and condition rather than atomic<bool>::wait, which MinGW's
    // C++ runtime can leave waiting after the notification.)
    std::mutex start_mutex;
    std::condition_variable start_signal;
    bool all_started = false;
    const auto worker_thread = [&](std::size_t worker) {
        stop.enter_worker();
        {
            std::unique_lock lock(start_mutex);
            start_signal.wait(lock, [&] { return all_started; });
        }
        work_on_files(worker);
        if (--running == 0) stop.workers_done();
    };
    std::vector<std::thread> threads = start_workers(workers, worker_thread, message);
    if (threads.empty()) {
        // Not even one thread: the work runs here, and a signal sets the
        // request from its handler.
        running = 0;
        stop.handle_here();
        work_on_files(0);
        signal_number = stop.signal_handled_here();
    } else {
        running -= workers - threads.size();
        {
            const std::lock_guard lock(start_mutex);
            all_started = true;
        }
        start_signal.notify_all();
        if (running > 0) signal_number = stop.wait(threads, running);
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
    if (args.verbose || (batch && stderr_is_terminal())) {
        std::size_t done = 0;
        std::uintmax_t bytes = 0;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (statuses[i] == exit_ok) ++done, bytes += sizes[i];
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "%s: %s: %zu %s done, %zu failed, %s in %.2f s\n", program_name,
                     args.command.c_str(), done, done == 1 ? "file" : "files", jobs.size() - done,
                     amount(bytes).c_str(), seconds);
    }
    return failed == statuses.end() ? exit_ok : *failed;
}

}  // namespace

int run_encrypt_file(const Arguments &args) { return run_files(args, FileMode::encrypt); }
int run_decrypt_file(const Arguments &args) { return run_files(args, FileMode::decrypt); }
int run_rekey_files(const Arguments &args) { return run_files(args, FileMode::rekey); }

}  // namespace korin::cli
