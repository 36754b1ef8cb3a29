// The key stream as the operations use it: the key bytes it repeated into
// the caller's buffer are wiped when it goes, on every return path.
#pragma once

#include "format/key_stream.hpp"
#include "platform/secure_wipe.hpp"

namespace korin {

class SecretKeyStream : public KeyStream {
public:
    using KeyStream::KeyStream;
    SecretKeyStream(const SecretKeyStream &) = delete;
    SecretKeyStream &operator=(const SecretKeyStream &) = delete;
    ~SecretKeyStream() {
        const auto bytes = repeated();
        if (!bytes.empty()) secure_wipe(bytes.data(), bytes.size());
    }
};

}  // namespace korin
