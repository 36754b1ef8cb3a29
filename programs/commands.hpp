// The commands of korin-encrypt, each over its parsed command line.
#pragma once

#include <string>
#include <vector>

namespace korin::cli {

struct Arguments {
    std::string command;  // its name, to lead each message of a batch
    std::vector<std::string> operands;
    std::string key_file;
    std::string new_key_file;       // rekey
    std::string new_key_env;        // rekey: the variable that holds the new key
    std::string encoding;           // the cipher texts' encoding, or "" for the bytes as they are
    std::string key_file_encoding;  // a key file's encoding as text, or "" for raw bytes
    std::string output_dir;         // the file commands: several INPUTs, outputs named after them
    unsigned jobs = 0;              // files at once; 0: one per processor
    bool progress = true;
    bool verbose = false;     // the file commands: a summary line after the work
    bool lenient = false;     // decrypt and compare: no cipher-text format check
    bool force = false;       // the file commands: see the help of --force
    bool unverified = false;  // decrypt-file into a stream: write before the checksum is known
};

struct KeySource;
// Where the command line says the key, and rekey's new key, come from.
KeySource key_source(const Arguments &args);
KeySource new_key_source(const Arguments &args);

int run_encrypt(const Arguments &args);
int run_decrypt(const Arguments &args);
int run_compare(const Arguments &args);
int run_inspect(const Arguments &args);
int run_encrypt_file(const Arguments &args);
int run_decrypt_file(const Arguments &args);
int run_rekey(const Arguments &args);
int run_rekey_files(const Arguments &args);
int run_version(const Arguments &args);

}  // namespace korin::cli
