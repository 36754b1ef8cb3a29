// The version text handed out by encrypt_version.
#pragma once

#include "korin_encrypt.h"

namespace korin {

inline constexpr char version_text[] = "1.05 22/08/2000 PQT";
static_assert(sizeof(version_text) == KORIN_VERSION_TEXT_SIZE, "the version text and its NUL");

}  // namespace korin
