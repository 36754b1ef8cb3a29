// korin-encrypt: the library's operations from a shell.
#include <cstdio>
#include <exception>
#include <string>

#include "arguments.hpp"
#include "cli.hpp"
#include "platform/console.hpp"
#include "platform/entry.hpp"
#include "platform/stop.hpp"

namespace korin::cli {

// Runs the command line and turns its outcome, returned or thrown, into the exit status, with
// messages for failures on standard error.
int run_program(int argc, char **argv) {
    try {
        const int status = run_command_line(argc, argv);
        // Buffered output may fail only when flushed, as on a full disk, so success is not
        // returned before this.
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "%s: cannot write to standard output\n", program_name);
            return exit_output;
        }
        return status;
    } catch (const EndedBySignal &ended) {
        // Death by a signal skips the flushing of a normal exit.
        std::fflush(stderr);
        end_by_signal(ended.signal_number);
    } catch (const Failure &failure) {
        platform::write_text(stderr, std::string(program_name) + ": " + failure.message + "\n");
        return failure.status;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: unexpected failure: %s\n", program_name, error.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unexpected failure\n", program_name);
    }
    return exit_unexpected;
}

}  // namespace korin::cli
