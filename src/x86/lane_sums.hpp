// The total of the 64-bit lanes into which the byte sums (sums of absolute
// differences from zero) add.
#pragma once

#include "x86/vector_isa.hpp"

namespace korin {

#if defined(KORIN_VECTOR_SSE2)
namespace sse2 {

inline unsigned lane_total(__m128i sums) noexcept {
    return static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
           static_cast<unsigned>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

}  // namespace sse2
#endif

#if defined(KORIN_VECTOR_AVX2)
namespace avx2 {

KORIN_TARGET_AVX2 inline unsigned lane_total(__m256i sums) noexcept {
    return sse2::lane_total(
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
}

}  // namespace avx2
#endif

}  // namespace korin
