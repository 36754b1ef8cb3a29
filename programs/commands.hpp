// The commands of korin-encrypt, each over its parsed command line.
#pragma once

#include <string>
#include <vector>

namespace korin::cli {

struct Arguments {
    std::string command;  // its name, to lead each message of a batch
    std::vector<std::string> operands;
    std::string key_file;
    std::string output_dir;  // the file commands: several INPUTs, outputs named after them
    unsigned jobs = 0;       // files at once; 0: one per processor
    bool progress = true;
    bool lenient = false;  // decrypt and compare: no cipher-text format check
    bool force = false;    // the file commands: replace an OUTPUT with other hard links
};

int run_encrypt(const Arguments &args);
int run_decrypt(const Arguments &args);
int run_compare(const Arguments &args);
int run_inspect(const Arguments &args);
int run_encrypt_file(const Arguments &args);
int run_decrypt_file(const Arguments &args);
int run_version(const Arguments &args);

}  // namespace korin::cli
