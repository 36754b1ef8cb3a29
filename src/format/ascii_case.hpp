// Comparison of byte strings that ignores the case of ASCII letters, as the
// comparison of a cipher text with a plain text does: the portable form, and
// (on x86) the vector form of x86/ascii_case_impl.hpp for the bulk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/processor.hpp"

#if defined(KORIN_PROCESSOR_X86)
#include "x86/ascii_case_impl.hpp"
#endif

namespace korin {

constexpr std::uint8_t ascii_lower(std::uint8_t c) noexcept {
    return static_cast<std::uint8_t>(c + (static_cast<std::uint8_t>(c - 'A') < 26 ? 'a' - 'A' : 0));
}

// Whether a[0 .. n) and b[0 .. n) are equal but for the case of ASCII
// letters.
inline bool equal_ignoring_case(const std::uint8_t *a, const std::uint8_t *b,
                                std::size_t n) noexcept {
    std::size_t k = 0;
#if defined(KORIN_VECTOR_SSE2)
    k = sse2::equal_ignoring_case_prefix(a, b, n / 16 * 16);
    if (k != n / 16 * 16) return false;
#endif
    for (; k < n; ++k) {
        if (ascii_lower(a[k]) != ascii_lower(b[k])) return false;
    }
    return true;
}

}  // namespace korin
