// Which vector instructions the cipher's inner loops may use. SSE2 is part
// of every x86-64 target (and of x86 targets built for it); AVX2 code is
// compiled for x86-64 with GCC or Clang and chosen at run time. A build
// with KORIN_ENCRYPT_PORTABLE_CODE uses neither, as processors without SSE2
// (older 32-bit x86) do. KORIN_ENCRYPT_TEST_SSE2_ONLY, defined only by a
// test build, leaves out the AVX2 code, so the SSE2 loops run on a processor
// that has AVX2.
#pragma once

#if !defined(KORIN_ENCRYPT_PORTABLE_CODE) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define KORIN_VECTOR_SSE2 1
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(KORIN_ENCRYPT_TEST_SSE2_ONLY)
#include <immintrin.h>
#define KORIN_VECTOR_AVX2 1
// Marks a function compiled for AVX2, called only once avx2_available().
#define KORIN_TARGET_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace korin {

#if defined(KORIN_VECTOR_AVX2)
// Whether the processor has AVX2. The compiler's run-time library reads the
// processor's features once, when it is loaded; this only tests a bit.
inline bool avx2_available() noexcept { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace korin
