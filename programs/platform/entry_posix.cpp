/*
 * Passes the arguments on unconverted and returns the program's exit status.
 */
#include "platform/entry.hpp"

int main(int argc, char **argv) { return korin::cli::run_program(argc, argv); }
