#include "platform/secure_wipe.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <string.h>
#endif

namespace korin {

// SecureZeroMemory is an inline volatile loop of the Windows headers, so the
// DLL imports nothing for it; explicit_bzero is the C library's own.
// KORIN_ENCRYPT_TEST_NO_WIPE, defined only by a control build of the tests,
// wipes nothing, so the stack probe can show that it sees what is left.
void secure_wipe(void *bytes, std::size_t size) noexcept {
#if defined(KORIN_ENCRYPT_TEST_NO_WIPE)
    static_cast<void>(bytes);
    static_cast<void>(size);
#elif defined(_WIN32)
    SecureZeroMemory(bytes, size);
#else
    explicit_bzero(bytes, size);
#endif
}

}  // namespace korin
