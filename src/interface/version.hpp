// The version text handed out by encrypt_version.
#pragma once

#include <string_view>

namespace korin {

inline constexpr char version_text[] = "1.05 22/08/2000 PQT";
static_assert(sizeof(version_text) == 20, "the version text is 19 characters and a NUL");

}  // namespace korin
