// A thread flips the output path between absent and a symbolic link to the
// input while file operations run, hundreds of times: the input must never
// change. The output is looked up once and compared with the input as an
// open file, so a link that appears after any check cannot redirect the
// opening, the emptying or the writes to the input.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "operations/operations.hpp"
#include "scratch_folder.hpp"
#include "stream_support.hpp"

namespace korin {
namespace {

constexpr const char *key = "race key";

// Flips `path` between absent and a symbolic link to `target` until it goes.
class LinkFlipper {
public:
    LinkFlipper(const std::string &target, const std::string &path)
        : thread_([this, target, path] {
              // A yield in each state, so that calls meet both.
              while (!stop_) {
                  symlink(target.c_str(), path.c_str());
                  std::this_thread::yield();
                  unlink(path.c_str());
                  std::this_thread::yield();
              }
          }) {}
    ~LinkFlipper() {
        stop_ = true;
        thread_.join();
    }
    LinkFlipper(const LinkFlipper &) = delete;
    LinkFlipper &operator=(const LinkFlipper &) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::int32_t encrypt_now(const char *input, const char *output, const char *k) {
    return encrypt_file(input, output, k, 1234);
}

TEST(OutputRace, ALinkToTheInputNeverReachesIt) {
    const testing::Watchdog watchdog;
    testing::ScratchFolder folder;
    const std::string plain(5000, 'p');
    const std::string plain_path = folder.file("plain");
    const std::string cipher_path = folder.file("cipher");
    testing::write_file(plain_path, plain);
    ASSERT_EQ(encrypt_now(plain_path.c_str(), cipher_path.c_str(), key), 0);
    // A damaged cipher text ends in a failure, whose output is emptied.
    std::string damaged = testing::read_file(cipher_path);
    damaged[10] = damaged[10] == '0' ? '1' : '0';
    testing::write_file(cipher_path, damaged);

    const struct {
        const char *name;
        std::int32_t (*run)(const char *, const char *, const char *);
        const std::string &input_content;
        std::int32_t done;  // the result when the output was not the input
    } cases[] = {
        {"encryption", encrypt_now, plain, 0},
        {"decryption of a damaged file", decrypt_file, damaged, -6},
    };
    for (const auto &[name, run, input_content, done] : cases) {
        SCOPED_TRACE(name);
        const std::string input = input_content == plain ? plain_path : cipher_path;
        const std::string output = folder.file("output");
        int refused = 0;
        int finished = 0;
        {
            const LinkFlipper flipper(input, output);
            // At least 400 calls, and on until both outcomes have occurred
            // (a loaded machine may need more calls to meet both states).
            for (int call = 0; call < 400 || ((refused == 0 || finished == 0) && call < 20000);
                 ++call) {
                const std::int32_t code = run(input.c_str(), output.c_str(), key);
                ASSERT_TRUE(code == done || code == -2) << "call " << call << " gave " << code;
                (code == -2 ? refused : finished) += 1;
                ASSERT_EQ(testing::read_file(input), input_content) << "after call " << call;
            }
        }
        // Both outcomes occur, or the race was not run.
        EXPECT_GT(refused, 0);
        EXPECT_GT(finished, 0);
        unlink(output.c_str());
    }
}

}  // namespace
}  // namespace korin
