// A NUL-terminated copy of a key for the C interface, overwritten before its
// memory is released. A key holding a NUL byte is refused, since the C
// interface would take the NUL as its end.
#pragma once

#include <cstring>
#include <memory>
#include <string_view>

#include "korin_encrypt.hpp"
#include "platform/secure_wipe.hpp"

namespace korin::cli {

class KeyCopy {
public:
    // Throws korin::error(op, korin::embedded_nul) for a key holding a NUL.
    KeyCopy(korin::operation op, std::string_view key) : size_(key.size()) {
        if (key.find('\0') != std::string_view::npos) throw korin::error(op, korin::embedded_nul);
        bytes_.reset(new char[size_ + 1]);
        if (size_ != 0) std::memcpy(bytes_.get(), key.data(), size_);
        bytes_[size_] = '\0';
    }
    KeyCopy(const KeyCopy &) = delete;
    KeyCopy &operator=(const KeyCopy &) = delete;
    ~KeyCopy() { korin::secure_wipe(bytes_.get(), size_); }
    const char *c_str() const noexcept { return bytes_.get(); }

private:
    std::size_t size_;
    std::unique_ptr<char[]> bytes_;
};

}  // namespace korin::cli
