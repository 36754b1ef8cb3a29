// The checksum with the vector unit: 16 bytes at a time with SSE2, 64 where
// the processor has AVX2. Elsewhere the portable sum of format/checksum.hpp
// does the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "format/checksum.hpp"
#include "x86/vector_isa.hpp"

namespace korin {

#if defined(KORIN_VECTOR_SSE2)
namespace sse2 {

// The sum of bytes[0 .. n) for n a multiple of 16. Sums of absolute
// differences from zero add 8 bytes per 64-bit lane.
inline unsigned byte_sum(const unsigned char *bytes, std::size_t n) noexcept {
    __m128i sums = _mm_setzero_si128();
    for (std::size_t k = 0; k < n; k += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + k));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(chunk, _mm_setzero_si128()));
    }
    return static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
           static_cast<unsigned>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

}  // namespace sse2
#endif

#if defined(KORIN_VECTOR_AVX2)
namespace avx2 {

// The sum of bytes[0 .. n) for n a multiple of 64; two accumulators keep two
// additions in flight.
__attribute__((target("avx2"))) inline unsigned byte_sum(const unsigned char *bytes,
                                                         std::size_t n) noexcept {
    __m256i first = _mm256_setzero_si256();
    __m256i second = _mm256_setzero_si256();
    for (std::size_t k = 0; k < n; k += 64) {
        const auto *from = reinterpret_cast<const __m256i *>(bytes + k);
        first = _mm256_add_epi64(first,
                                 _mm256_sad_epu8(_mm256_loadu_si256(from), _mm256_setzero_si256()));
        second = _mm256_add_epi64(
            second, _mm256_sad_epu8(_mm256_loadu_si256(from + 1), _mm256_setzero_si256()));
    }
    const __m256i both = _mm256_add_epi64(first, second);
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
    return static_cast<unsigned>(_mm_cvtsi128_si32(halves)) +
           static_cast<unsigned>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
}

}  // namespace avx2
#endif

// The checksum the operations use: the widest vector code the processor has
// for the bulk of the bytes, the portable sum for the rest.
inline std::uint8_t byte_checksum(std::span<const unsigned char> bytes) noexcept {
    unsigned sum = 0;
    std::size_t k = 0;
#if defined(KORIN_VECTOR_AVX2)
    if (bytes.size() >= 64 && avx2_available()) {
        k = bytes.size() / 64 * 64;
        sum = avx2::byte_sum(bytes.data(), k);
    }
#endif
#if defined(KORIN_VECTOR_SSE2)
    const std::size_t sixteens = (bytes.size() - k) / 16 * 16;
    sum += sse2::byte_sum(bytes.data() + k, sixteens);
    k += sixteens;
#endif
    return static_cast<std::uint8_t>(sum + byte_checksum_portable(bytes.subspan(k)));
}

}  // namespace korin
