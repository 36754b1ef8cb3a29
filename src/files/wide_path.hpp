// UTF-8 paths for the wide (UTF-16) Windows API.
#pragma once

#if defined(_WIN32)
#include <string>

namespace korin::files {

// `path` in UTF-16; false (GetLastError ERROR_NO_UNICODE_TRANSLATION) when it
// is not valid UTF-8.
bool wide_path(const std::string &path, std::wstring &wide);

}  // namespace korin::files
#endif
