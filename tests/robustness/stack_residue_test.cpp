// After each of the five operations, a deeper function of the host that
// reads its own uninitialised locals finds neither the repeated key nor the
// plain text: the operations wipe what they leave on the stack. A probe
// first proves that it can see such leftovers in this build at all.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "korin_encrypt.h"
#include "scratch_folder.hpp"

namespace {

// More than any operation's stack, so the probe's locals cover every frame
// the operation used below its caller.
constexpr std::size_t probe_size = 256 * 1024;

struct Residue {
    bool key;
    bool plain;
};

// The secrets as they would lie on the stack: the key repeated (as the key
// stream lays it out) and a stretch of the plain text. Both live on the
// heap here, so the probe cannot find the test's own copies.
struct Secrets {
    std::string key;
    std::string repeated_key;
    std::string plain;
    std::string plain_stretch;
};

// Reads this function's uninitialised locals. The empty assembly statement
// tells the compiler the array is written by unknown code, so it reads what
// the memory holds.
[[gnu::noinline]] Residue probe_stack(const Secrets &secrets) {
    unsigned char locals[probe_size];
    asm volatile("" : : "r"(locals) : "memory");
    std::vector<char> copy(probe_size);
    std::memcpy(copy.data(), locals, probe_size);
    const std::string_view seen(copy.data(), copy.size());
    return {seen.find(secrets.repeated_key) != seen.npos,
            seen.find(secrets.plain_stretch) != seen.npos};
}

// What an operation that does not wipe leaves behind.
[[gnu::noinline]] void leave_secrets_behind(const Secrets &secrets) {
    char block[8192];
    std::memcpy(block + 100, secrets.repeated_key.data(), secrets.repeated_key.size());
    std::memcpy(block + 4000, secrets.plain.data(), secrets.plain.size());
    asm volatile("" : : "r"(block) : "memory");
}

// Clears the stack below its caller, so that a probe sees only what the next
// operation leaves.
[[gnu::noinline]] void clear_stack() {
    unsigned char locals[probe_size];
    std::memset(locals, 0, sizeof locals);
    asm volatile("" : : "r"(locals) : "memory");
}

// Runs `operation` on a cleared stack and probes the stack right after it,
// from the same depth.
[[gnu::noinline]] Residue probe_after(const std::function<void()> &operation,
                                      const Secrets &secrets) {
    clear_stack();
    operation();
    return probe_stack(secrets);
}

TEST(StackResidue, NoOperationLeavesTheKeyOrThePlainTextOnTheStack) {
#if !defined(__OPTIMIZE__)
    // Without optimisation every vector of key bytes the codec loads is also
    // stored in a stack slot of its own, which no wipe of a buffer reaches.
    GTEST_SKIP() << "an unoptimised build spills the codec's registers to the stack";
#endif
    Secrets secrets;
    secrets.key = "Kq7#wZ!p";
    for (int repeat = 0; repeat < 4; ++repeat) secrets.repeated_key += secrets.key;
    for (int line = 0; line < 40; ++line)
        secrets.plain += "plain line " + std::to_string(line) + ";";
    secrets.plain_stretch = secrets.plain.substr(100, 24);
    const Residue control = probe_after([&] { leave_secrets_behind(secrets); }, secrets);
    if (!control.key || !control.plain) {
        GTEST_SKIP() << "this build keeps locals where the probe cannot see them (a sanitizer's "
                        "own stack, for example)";
    }

    const char *key = secrets.key.c_str();
    const char *plain = secrets.plain.c_str();
    std::vector<char> cipher(KORIN_CIPHER_TEXT_SIZE(secrets.plain.size()));
    int32_t code = -99;
    ASSERT_EQ(encrypt(plain, cipher.data(), key, &code), KORIN_OK);
    korin::testing::ScratchFolder folder;
    const std::string plain_path = folder.file("plain");
    const std::string cipher_path = folder.file("cipher");
    const std::string back_path = folder.file("back");
    korin::testing::write_file(plain_path, secrets.plain);
    std::vector<char> decrypted(KORIN_PLAIN_TEXT_SIZE(cipher.size()));

    const struct {
        const char *name;
        std::function<void()> run;
    } operations[] = {
        {"encrypt", [&] { encrypt(plain, cipher.data(), key, &code); }},
        {"decrypt", [&] { decrypt(cipher.data(), decrypted.data(), key, &code); }},
        {"compare", [&] { compare(cipher.data(), plain, key, &code); }},
        {"encryptf", [&] { encryptf(plain_path.c_str(), cipher_path.c_str(), key, &code); }},
        {"decryptf", [&] { decryptf(cipher_path.c_str(), back_path.c_str(), key, &code); }},
    };
    for (const auto &[name, run] : operations) {
        code = -99;
        const Residue residue = probe_after(run, secrets);
        EXPECT_EQ(code, KORIN_OK) << name;
        EXPECT_FALSE(residue.key) << name << " left the repeated key on the stack";
        EXPECT_FALSE(residue.plain) << name << " left plain text on the stack";
    }
}

}  // namespace
