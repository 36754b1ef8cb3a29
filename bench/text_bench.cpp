// Nanoseconds per call of the text operations, through the shared library's
// exports as a host calls them, for texts of 16, 64 and 1000 bytes. Every
// result is checked once before timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "korin_encrypt.h"

namespace {

const char key[] = "a benchmark key";

// Seeded with the length, so a given size has the same text in every benchmark and run.
std::string random_text(std::size_t n) {
    std::mt19937 generator(static_cast<unsigned>(n));
    // Zero is left out because the text is passed as a C string, which a NUL would cut short. The
    // type is int since the standard distribution does not take char types.
    std::uniform_int_distribution<int> byte(1, 255);
    std::string text(n, ' ');
    for (char &c : text) c = static_cast<char>(byte(generator));
    return text;
}

void require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "benchmark input check failed: %s\n", what);
        std::abort();
    }
}

// Each benchmark makes one before its loop, so a failing call aborts the program before anything
// is timed.
struct TextCase {
    std::string plain;
    std::string cipher;
    explicit TextCase(std::size_t n) : plain(random_text(n)) {
        std::vector<char> out(KORIN_CIPHER_TEXT_SIZE(n));
        std::int32_t code = -1;
        require(encrypt(plain.c_str(), out.data(), key, &code) == KORIN_OK, "encrypt");
        // The assignment stops at the closing NUL, so cipher.size() counts the characters without
        // it. This is why the buffers sized from it below add one.
        cipher = out.data();
        std::vector<char> back(KORIN_PLAIN_TEXT_SIZE(cipher.size()));
        // `back` is read only if decrypt succeeded. The comparison covers the length too, so a
        // text cut short fails.
        require(
            decrypt(cipher.c_str(), back.data(), key, &code) == KORIN_OK && plain == back.data(),
            "decrypt");
        require(compare(cipher.c_str(), plain.c_str(), key, &code) == KORIN_OK, "compare");
    }
};

void BM_Encrypt(benchmark::State &state) {
    const TextCase text(static_cast<std::size_t>(state.range(0)));
    // Sized from the cipher text already made, which relies on the same text and key giving the
    // same length again.
    std::vector<char> out(text.cipher.size() + 1);
    std::int32_t code = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(encrypt(text.plain.c_str(), out.data(), key, &code));
        benchmark::ClobberMemory();
    }
    // Counts the plain text's bytes, as the other benchmarks here do, so their rates share one
    // unit.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Encrypt)->Arg(16)->Arg(64)->Arg(1000);

void BM_Decrypt(benchmark::State &state) {
    const TextCase text(static_cast<std::size_t>(state.range(0)));
    std::vector<char> out(text.plain.size() + 1);
    std::int32_t code = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decrypt(text.cipher.c_str(), out.data(), key, &code));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Decrypt)->Arg(16)->Arg(64)->Arg(1000);

void BM_Compare(benchmark::State &state) {
    const TextCase text(static_cast<std::size_t>(state.range(0)));
    std::int32_t code = 0;
    for (auto _ : state) {
        // The two texts match, so this times a comparison that succeeds. There is no output
        // buffer, and using the returned code is enough to keep the call.
        benchmark::DoNotOptimize(compare(text.cipher.c_str(), text.plain.c_str(), key, &code));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Compare)->Arg(16)->Arg(64)->Arg(1000);

// One round trip as a batch migration does it: encrypt, then decrypt the
// result.
void BM_EncryptDecryptPair(benchmark::State &state) {
    const TextCase text(static_cast<std::size_t>(state.range(0)));
    std::vector<char> cipher(text.cipher.size() + 1);
    std::vector<char> plain(text.plain.size() + 1);
    std::int32_t code = 0;
    for (auto _ : state) {
        // The decryption reads what this call has just written, so both are timed as one dependent
        // pair. The plain bytes are counted once for the two.
        encrypt(text.plain.c_str(), cipher.data(), key, &code);
        benchmark::DoNotOptimize(decrypt(cipher.data(), plain.data(), key, &code));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncryptDecryptPair)->Arg(16)->Arg(64)->Arg(1000);

}  // namespace
