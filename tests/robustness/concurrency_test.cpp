// Sixteen threads at once, each encrypting, decrypting and comparing texts
// and encrypting and decrypting files of its own, many times over. Every
// result is checked against one computed beforehand on a single thread, so a
// call that shares state with another shows as a wrong result even where
// ThreadSanitizer (CI runs this test under it) would see no race.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ascii_case.hpp"
#include "operations/operations.hpp"
#include "scratch_folder.hpp"

namespace korin {
namespace {

using testing::read_file;
using testing::ScratchFolder;
using testing::swap_ascii_case;
using testing::write_file;

constexpr int thread_count = 16;
constexpr int rounds = 150;

// What one thread works on, and the results a single thread gets for it.
struct Work {
    std::string key;
    std::string text;
    std::string file_content;
    ClockSeconds seconds = 0;
    std::string input_path, cipher_path, output_path;
    std::string text_cipher;
    std::string file_cipher;
};

std::string encrypted_text(const Work &work) {
    std::string cipher(6 + 2 * work.text.size() + 1, '\0');
    if (encrypt_text(work.text.c_str(), cipher.data(), work.key.c_str(), work.seconds) != 0) {
        return {};
    }
    cipher.pop_back();
    return cipher;
}

// Runs every operation on `work` and returns a description of each result
// that differs from the expected one.
std::vector<std::string> run_rounds(const Work &work) {
    std::vector<std::string> failures;
    const auto expect = [&failures](bool holds, const char *what) {
        if (!holds) failures.emplace_back(what);
    };
    const std::string other_case = swap_ascii_case(work.text);
    const std::string longer = work.text + "?";
    std::string damaged = work.text_cipher;
    damaged.back() = damaged.back() == '0' ? '1' : '0';
    std::vector<char> plain(work.text.size() + 1);

    for (int round = 0; round < rounds && failures.empty(); ++round) {
        expect(encrypted_text(work) == work.text_cipher, "encrypt_text");
        expect(decrypt_text(work.text_cipher.c_str(), plain.data(), work.key.c_str()) == 0 &&
                   work.text == plain.data(),
               "decrypt_text");
        expect(
            decrypt_text(damaged.c_str(), plain.data(), work.key.c_str()) == -6 && plain[0] == '\0',
            "decrypt_text of a damaged cipher text");
        expect(compare_text(work.text_cipher.c_str(), other_case.c_str(), work.key.c_str()) == 0,
               "compare_text, equal");
        expect(compare_text(work.text_cipher.c_str(), longer.c_str(), work.key.c_str()) == -5,
               "compare_text, different");
        expect(encrypt_file(work.input_path.c_str(), work.cipher_path.c_str(), work.key.c_str(),
                            work.seconds) == 0 &&
                   read_file(work.cipher_path) == work.file_cipher,
               "encrypt_file");
        expect(decrypt_file(work.cipher_path.c_str(), work.output_path.c_str(), work.key.c_str()) ==
                       0 &&
                   read_file(work.output_path) == work.file_content,
               "decrypt_file");
    }
    return failures;
}

TEST(Concurrency, SixteenThreadsGetTheResultsOfOne) {
    ScratchFolder folder;
    std::array<Work, thread_count> works;
    for (int i = 0; i < thread_count; ++i) {
        Work &work = works[i];
        // Key lengths from 5 to well past 256, so threads draw different
        // start values from the same seconds.
        work.key = std::string(5 + 23 * i, static_cast<char>('a' + i));
        work.key[0] = static_cast<char>(0x80 + i);
        work.text = "Thread " + std::to_string(i) + " Mixed Case text \xe9\xff";
        for (int byte = 0; byte < 300; ++byte) {
            work.file_content.push_back(static_cast<char>((byte * (i + 3)) % 256));
        }
        work.seconds = 1'700'000'000u + static_cast<ClockSeconds>(i % 3);
        const std::string name = std::to_string(i);
        work.input_path = folder.file("input" + name);
        work.cipher_path = folder.file("cipher" + name);
        work.output_path = folder.file("output" + name);
        write_file(work.input_path, work.file_content);

        work.text_cipher = encrypted_text(work);
        ASSERT_FALSE(work.text_cipher.empty());
        ASSERT_EQ(encrypt_file(work.input_path.c_str(), work.cipher_path.c_str(), work.key.c_str(),
                               work.seconds),
                  0);
        work.file_cipher = read_file(work.cipher_path);
    }

    std::array<std::vector<std::string>, thread_count> failures;
    // Every thread waits at the gate until all have started, so their calls
    // overlap. A mutex and condition variable rather than std::latch: the
    // test once hung under Wine, possibly in the latch's atomic wait, and
    // this is the plainer path on every threads library.
    std::mutex gate;
    std::condition_variable opened;
    int arrived = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) {
        threads.emplace_back([&, i] {
            {
                std::unique_lock lock(gate);
                if (++arrived == thread_count) opened.notify_all();
                opened.wait(lock, [&] { return arrived == thread_count; });
            }
            failures[i] = run_rounds(works[i]);
        });
    }
    for (auto &thread : threads) thread.join();

    for (int i = 0; i < thread_count; ++i) {
        EXPECT_TRUE(failures[i].empty())
            << "thread " << i << ": " << failures[i].size() << " failed, first "
            << (failures[i].empty() ? "" : failures[i].front());
    }
}

}  // namespace
}  // namespace korin
