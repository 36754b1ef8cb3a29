// The checksum's byte sums with the vector unit: 16 bytes at a time with
// SSE2, 64 with AVX2. Included by format/checksum.hpp.
#pragma once

#include <cstddef>

#include "x86/lane_sums.hpp"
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
    return lane_total(sums);
}

}  // namespace sse2
#endif

#if defined(KORIN_VECTOR_AVX2)
namespace avx2 {

// The sum of bytes[0 .. n) for n a multiple of 64; two accumulators keep two
// additions in flight.
KORIN_TARGET_AVX2 inline unsigned byte_sum(const unsigned char *bytes, std::size_t n) noexcept {
    __m256i first = _mm256_setzero_si256();
    __m256i second = _mm256_setzero_si256();
    for (std::size_t k = 0; k < n; k += 64) {
        const auto *from = reinterpret_cast<const __m256i *>(bytes + k);
        first = _mm256_add_epi64(first,
                                 _mm256_sad_epu8(_mm256_loadu_si256(from), _mm256_setzero_si256()));
        second = _mm256_add_epi64(
            second, _mm256_sad_epu8(_mm256_loadu_si256(from + 1), _mm256_setzero_si256()));
    }
    return lane_total(_mm256_add_epi64(first, second));
}

}  // namespace avx2
#endif

}  // namespace korin
