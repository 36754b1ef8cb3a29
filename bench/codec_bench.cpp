// In-memory throughput of the cipher's inner loops, in bytes of plain data
// per second: the hexadecimal codec alone, and with the key stream that the
// operations generate per block. Inputs are verified before they are timed,
// the vector code against the portable code, so a benchmark of a wrong
// result cannot pass unnoticed.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "format/checksum.hpp"
#include "format/hex_codec.hpp"
#include "format/key_stream.hpp"

namespace {

using korin::KeyStream;

// The seed fixes the sequence, so each run of the program times the same data. Every byte is the
// low eight bits of its own 64-bit draw.
std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto &byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

// Aborts rather than asserting, so the check also holds in a build with NDEBUG, and the process
// ends before the benchmark at hand reports a time.
void require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "benchmark input check failed: %s\n", what);
        std::abort();
    }
}

constexpr std::size_t block_bytes = 16 * 1024;  // plain bytes per timed run

// Members are initialized in the order they are declared, and `run` points into `key_bytes`, so
// `key_bytes` has to stay above it. A copy of this struct would have a `run` that still points
// into the original's bytes.
struct CodecInput {
    std::vector<std::uint8_t> plain = random_bytes(block_bytes, 1);
    std::vector<std::uint8_t> key_bytes = random_bytes(block_bytes, 2);
    korin::KeyRun run{key_bytes.data(), block_bytes, 7};
    // Each plain byte takes two digits, so 16384 bytes need 32768 characters. No room is kept for
    // a closing NUL, since the codec is given pointers and a length, not strings.
    std::vector<char> cipher = std::vector<char>(2 * block_bytes);

    CodecInput() {
        korin::encode_fields(plain.data(), run, cipher.data());
        std::vector<char> portable(cipher.size());
        korin::encode_fields_portable(plain.data(), run, portable.data());
        require(portable == cipher, "encoding differs from the portable code");
        std::vector<std::uint8_t> decoded(block_bytes);
        korin::decode_fields(cipher.data(), run, decoded.data());
        require(decoded == plain, "decoding does not give the plain bytes back");
    }
};

// Built and checked on the first call, then shared read-only. Benchmarks call this before their
// timed loop, so that neither the random data nor the checks count as measured time.
const CodecInput &codec_input() {
    static const CodecInput input;
    return input;
}

// To be called after the loop, when iterations() is the number that ran. Plain bytes are counted
// in both directions, never the digits, so encoding and decoding rates can be compared directly.
void set_plain_bytes(benchmark::State &state, std::size_t per_iteration) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * per_iteration));
}

// The codec alone, on one run of 16 KiB: plain bytes and key stream to
// hexadecimal digits, and back.
template <void (*encode)(const std::uint8_t *, const korin::KeyRun &, char *)>
void BM_EncodeFields(benchmark::State &state) {
    const CodecInput &in = codec_input();
    std::vector<char> out(2 * block_bytes);
    for (auto _ : state) {
        encode(in.plain.data(), in.run, out.data());
        // Giving the pointer away and then clobbering memory makes the digits count as read.
        // Without the pair, the compiler could drop stores that nothing uses.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_plain_bytes(state, block_bytes);
}
BENCHMARK(BM_EncodeFields<korin::encode_fields>)->Name("BM_EncodeFields");
BENCHMARK(BM_EncodeFields<korin::encode_fields_portable>)->Name("BM_EncodeFields/portable");

template <unsigned (*decode)(const char *, const korin::KeyRun &, std::uint8_t *)>
void BM_DecodeFields(benchmark::State &state) {
    const CodecInput &in = codec_input();
    std::vector<std::uint8_t> out(block_bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode(in.cipher.data(), in.run, out.data()));
        benchmark::ClobberMemory();
    }
    set_plain_bytes(state, block_bytes);
}
BENCHMARK(BM_DecodeFields<korin::decode_fields>)->Name("BM_DecodeFields");
BENCHMARK(BM_DecodeFields<korin::decode_fields_portable>)->Name("BM_DecodeFields/portable");

// What a file operation does per block in memory, under keys of several
// lengths: the checksum, the key stream in runs, and the codec.
void BM_EncryptBlock(benchmark::State &state) {
    const CodecInput &in = codec_input();
    const std::vector<std::uint8_t> block_key =
        random_bytes(static_cast<std::size_t>(state.range(0)), 3);
    std::vector<char> out(2 * block_bytes);
    // Left uninitialized and handed to the stream as its buffer. It is declared first so that it
    // outlives the stream.
    std::array<std::uint8_t, korin::key_stream_chunk> repeated_key;
    // Made once outside the loop, so its construction is not timed. The same stream serves all
    // iterations and is not restarted for each block.
    KeyStream stream(block_key, 3, 7, repeated_key, repeated_key.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(korin::byte_checksum(in.plain));
        for (std::size_t done = 0; done < block_bytes;) {
            // A run may be shorter than what is asked for, so the loop goes on until the block is
            // full. After 4096 bytes, for example, the next run reads plain byte 4096 and writes
            // from digit 8192. This needs runs of at least one byte, or the loop would not end,
            // and none longer than asked, or it would write past `out`.
            const korin::KeyRun run = stream.next_run(block_bytes - done);
            korin::encode_fields(in.plain.data() + done, run, out.data() + 2 * done);
            done += run.length;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_plain_bytes(state, block_bytes);
}
// The arguments are key lengths in bytes. None of them divides 16384, so a block is not a whole
// number of keys.
BENCHMARK(BM_EncryptBlock)->Arg(5)->Arg(13)->Arg(300)->Arg(5000);

void BM_DecryptBlock(benchmark::State &state) {
    const std::vector<std::uint8_t> block_key =
        random_bytes(static_cast<std::size_t>(state.range(0)), 3);
    std::vector<char> cipher(2 * block_bytes);
    std::array<std::uint8_t, korin::key_stream_chunk> repeated_key;
    {
        // The cipher text comes from a stream of its own, whose scope ends before the timed stream
        // takes over the same `repeated_key` array.
        const CodecInput &in = codec_input();
        KeyStream stream(block_key, 3, 7, repeated_key, repeated_key.size());
        for (std::size_t done = 0; done < block_bytes;) {
            const korin::KeyRun run = stream.next_run(block_bytes - done);
            korin::encode_fields(in.plain.data() + done, run, cipher.data() + 2 * done);
            done += run.length;
        }
    }
    std::vector<std::uint8_t> out(block_bytes);
    // Has the same arguments as the encoding stream, so its first pass over the block meets the
    // same key bytes.
    KeyStream stream(block_key, 3, 7, repeated_key, repeated_key.size());
    bool first = true;
    for (auto _ : state) {
        // Adds up what the decoder returns for each run, so that all of those results are used.
        // Being unsigned, the sum may wrap without harm.
        unsigned sum = 0;
        for (std::size_t done = 0; done < block_bytes;) {
            const korin::KeyRun run = stream.next_run(block_bytes - done);
            sum += korin::decode_fields(cipher.data() + 2 * done, run, out.data() + done);
            done += run.length;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
        // Only the first pass is compared: the stream is not rewound between passes, while
        // `cipher` was made from its start. The check costs one comparison inside the timed loop.
        if (first) {
            require(out == codec_input().plain,
                    "block decryption does not give the plain bytes back");
            first = false;
        }
    }
    set_plain_bytes(state, block_bytes);
}
BENCHMARK(BM_DecryptBlock)->Arg(5)->Arg(13)->Arg(300)->Arg(5000);

// The same call that BM_EncryptBlock makes once a block, timed alone to show its share there.
void BM_ByteChecksum(benchmark::State &state) {
    const CodecInput &in = codec_input();
    for (auto _ : state) benchmark::DoNotOptimize(korin::byte_checksum(in.plain));
    set_plain_bytes(state, block_bytes);
}
BENCHMARK(BM_ByteChecksum);

}  // namespace
