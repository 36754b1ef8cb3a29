// Part of each variant build of the library that the stack probe loads: the
// vector path that the library's inner loops take in this build on this
// processor, as x86/vector_isa.hpp and the processor decide it.
#include "x86/vector_isa.hpp"

extern "C" __attribute__((visibility("default"))) const char *korin_variant_vector_path() {
#if defined(KORIN_VECTOR_AVX2)
    return korin::avx2_available() ? "avx2" : "sse2";
#elif defined(KORIN_VECTOR_SSE2)
    return "sse2";
#else
    return "portable";
#endif
}
