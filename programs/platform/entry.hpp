// The start of the program: the system's entry point (main; wmain on
// Windows, whose arguments become UTF-8) hands its arguments on here.
#pragma once

namespace korin::cli {

// Runs the command line `argv` (UTF-8 on Windows) and returns the exit status.
int run_program(int argc, char **argv);

}  // namespace korin::cli
