// File operations on streams: FIFOs and pipes as input and output, a reader
// that leaves while SIGPIPE is ignored, and calls interrupted by a timer's
// signals. Each test runs under a watchdog, so a call that hangs fails the
// program instead of holding up CI, and checks that no descriptor is left
// open.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "operations/operations.hpp"
#include "scratch_folder.hpp"
#include "stream_support.hpp"

namespace korin {
namespace {

using namespace std::chrono_literals;
using testing::Drainer;
using testing::Feeder;
using testing::Pace;
using testing::Pipe;
using testing::random_bytes;

constexpr const char *key = "stream key";
constexpr ClockSeconds seconds = 1'700'000'000u;

std::int32_t run_operation(bool encrypt, const std::string &input, const std::string &output) {
    return encrypt ? encrypt_file(input.c_str(), output.c_str(), key, seconds)
                   : decrypt_file(input.c_str(), output.c_str(), key);
}

class Streams : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(testing::open_descriptor_count(), descriptors_before) << "descriptor left open";
    }

    std::string file_with(const std::string &name, const std::string &content) {
        testing::write_file(folder.file(name), content);
        return folder.file(name);
    }
    std::string fifo(const std::string &name) {
        const std::string path = folder.file(name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }
    // The cipher text of `bytes` at the fixed seconds, encrypted from a file
    // into a file.
    std::string cipher_of(const std::string &bytes) {
        const std::string input = file_with("reference-plain", bytes);
        const std::string output = folder.file("reference-cipher");
        EXPECT_EQ(encrypt_file(input.c_str(), output.c_str(), key, seconds), 0);
        return testing::read_file(output);
    }

    testing::Watchdog watchdog{60s};
    testing::ScratchFolder folder;
    const int descriptors_before = testing::open_descriptor_count();
    // Several blocks of every size the operations use, and an odd length.
    const std::string plain = random_bytes(200 * 1024 + 3, 7);
};

// FIFOs as input, output or both. Encrypting from a file into a file reads
// the input once; into a FIFO it reads it twice, and both give the same
// cipher text. With a FIFO on both sides there can be no second pass, so
// encryption refuses before it reads anything.
TEST_F(Streams, FifoInputAndOutput) {
    const std::string cipher = cipher_of(plain);
    const struct {
        const char *name;
        bool encrypt;
        bool fifo_input;
        bool fifo_output;
        std::int32_t code;
    } cases[] = {
        {"encryption, FIFO input", true, true, false, 0},
        {"encryption, FIFO output", true, false, true, 0},
        {"encryption, FIFO input and output", true, true, true, -1},
        {"decryption, FIFO input", false, true, false, 0},
        {"decryption, FIFO output", false, false, true, 0},
        {"decryption, FIFO input and output", false, true, true, 0},
    };
    int index = 0;
    for (const auto &[name, encrypt, fifo_input, fifo_output, code] : cases) {
        SCOPED_TRACE(name);
        const std::string tag = std::to_string(index++);
        const std::string &content = encrypt ? plain : cipher;
        const std::string input = fifo_input ? fifo("in-" + tag) : file_with("in-" + tag, content);
        const std::string output = fifo_output ? fifo("out-" + tag) : folder.file("out-" + tag);
        std::optional<Feeder> feeder;
        if (fifo_input) feeder.emplace(input, content);
        std::optional<Drainer> drainer;
        if (fifo_output) drainer.emplace(output);

        EXPECT_EQ(run_operation(encrypt, input, output), code);

        const std::string written = fifo_output ? drainer->content() : testing::read_file(output);
        EXPECT_EQ(written, code != 0 ? "" : encrypt ? cipher : plain);
    }
}

// A pipe as input and as output: encryption needs a second pass it cannot
// make, and says so (-1) without reading a byte or writing one.
TEST_F(Streams, EncryptionFromPipeToPipeIsRefusedBeforeReading) {
    Pipe input;
    Pipe output;
    const std::string content = "bytes that stay in the pipe";
    ASSERT_EQ(write(input.write_end(), content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    input.close_write_end();  // a reader that drained it would not wait

    EXPECT_EQ(encrypt_file(input.read_path().c_str(), output.write_path().c_str(), key, seconds),
              -1);

    EXPECT_EQ(input.take_available(), content);
    EXPECT_EQ(output.take_available(), "");
}

// A host that ignores SIGPIPE writes into a FIFO whose reader leaves after a
// few bytes: the write fails with EPIPE, and the call returns -2 at once
// (it used to reopen the FIFO by path to empty it, and wait for a reader).
TEST_F(Streams, AReaderThatLeavesGivesMinusTwoPromptly) {
    const testing::SigpipeIgnored sigpipe_ignored;
    const std::string large_plain = random_bytes(1 << 20, 8);
    const std::string inputs[] = {large_plain, cipher_of(large_plain)};
    for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt ? "encryption" : "decryption");
        const std::string input = file_with("input", inputs[encrypt ? 0 : 1]);
        const std::string output = fifo(encrypt ? "leaving-1" : "leaving-2");
        Drainer reader(output, Pace{}, 1000);

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run_operation(encrypt, input, output), -2);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_EQ(reader.content().size(), 1000u);
    }
}

// A timer's signal every 300 microseconds, handled without SA_RESTART,
// interrupts the opening of a FIFO, reads of a slow pipe and writes into a
// slow pipe of small capacity (which then also return short): nothing
// fails, and every byte arrives.
TEST_F(Streams, InterruptedCallsAreRetried) {
    const std::string slow_plain = random_bytes(64 * 1024 + 1, 9);
    const std::string cipher = cipher_of(slow_plain);
    const Pace slow{1000, 100us, 20ms};
    const struct {
        const char *name;
        bool encrypt;
        bool pipe_input;
        bool pipe_output;
    } cases[] = {
        {"encryption from a slow pipe", true, true, false},
        {"encryption into a slow pipe", true, false, true},
        {"decryption from a slow pipe into a slow pipe", false, true, true},
    };
    for (const auto &[name, encrypt, pipe_input, pipe_output] : cases) {
        SCOPED_TRACE(name);
        const std::string &content = encrypt ? slow_plain : cipher;
        Pipe input_pipe;
        Pipe output_pipe(4096);
        std::optional<Feeder> feeder;
        std::optional<Drainer> drainer;
        std::string input = file_with("input", content);
        std::string output = folder.file("output");
        if (pipe_input) {
            // The FIFO's opening waits for the feeder, which comes late.
            input = fifo(encrypt ? "slow-in-1" : "slow-in-2");
            feeder.emplace(input, content, slow);
        }
        if (pipe_output) {
            output = output_pipe.write_path();
            drainer.emplace(output_pipe.release_read_end(), slow);
        }

        std::int32_t code = 0;
        int signals = 0;
        {
            const testing::IntervalTimer timer(300us);
            code = run_operation(encrypt, input, output);
            signals = testing::IntervalTimer::signals();
        }
        output_pipe.close_write_end();

        EXPECT_EQ(code, 0);
        EXPECT_GT(signals, 10) << "the timer hardly fired during the call";
        const std::string written = pipe_output ? drainer->content() : testing::read_file(output);
        EXPECT_EQ(written, encrypt ? cipher : slow_plain);
    }
}

}  // namespace
}  // namespace korin
