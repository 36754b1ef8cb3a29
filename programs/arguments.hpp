// The command line of korin-encrypt: the commands, their options and help.
#pragma once

namespace korin::cli {

// Parses the command line and runs its command; returns the exit status or
// throws Failure.
int run_command_line(int argc, char **argv);

}  // namespace korin::cli
