// After each of the five operations, a deeper function of the host that
// reads its own uninitialised locals finds neither the repeated key nor the
// plain text: the operations wipe what they leave on the stack. A probe
// first proves that it can see such leftovers in this build at all. The
// shared library is probed, and variant builds of it, one per vector path
// (portable, SSE2, AVX2), each as built and with its wipe left out: those
// controls show that on every path the probe sees what an operation leaves.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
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

// The five operations as one build of the library provides them.
struct Operations {
    decltype(&::encrypt) encrypt;
    decltype(&::decrypt) decrypt;
    decltype(&::compare) compare;
    decltype(&::encryptf) encryptf;
    decltype(&::decryptf) decryptf;
};

// The shared library's, called as a host calls them: through the program's
// own links to the library.
const Operations linked_operations = {
    [](const char *plain, char *output, const char *key, int32_t *result) noexcept {
        return ::encrypt(plain, output, key, result);
    },
    [](const char *cipher, char *output, const char *key, int32_t *result) noexcept {
        return ::decrypt(cipher, output, key, result);
    },
    [](const char *cipher, const char *plain, const char *key, int32_t *result) noexcept {
        return ::compare(cipher, plain, key, result);
    },
    [](const char *input, const char *output, const char *key, int32_t *result) noexcept {
        return ::encryptf(input, output, key, result);
    },
    [](const char *input, const char *output, const char *key, int32_t *result) noexcept {
        return ::decryptf(input, output, key, result);
    },
};

constexpr std::size_t operation_count = 5;
constexpr const char *operation_names[operation_count] = {"encrypt", "decrypt", "compare",
                                                          "encryptf", "decryptf"};
// What each operation, in the order of operation_names, leaves on the stack.
using Leftovers = std::array<Residue, operation_count>;

constexpr Leftovers nothing_left{};
// With secure_wipe doing nothing, every operation leaves the repeated key of
// its key stream. Encryption reads the plain text from the caller's buffer
// and decryption decodes it straight into the caller's output, so neither
// puts plain text on its stack, wiped or not; comparison decodes into a
// buffer of its own stack, and the file operations read and write the plain
// text through blocks of theirs.
constexpr Leftovers unwiped_left = {{
    {true, false},  // encrypt
    {true, false},  // decrypt
    {true, true},   // compare
    {true, true},   // encryptf
    {true, true},   // decryptf
}};

// One build of the library. A variant build is a module that the program
// loads; the shared library is the one the program links.
struct Variant {
    const char *name;
    const char *module;       // the variant's file; nullptr for the shared library
    const char *vector_path;  // the path its loops must take; nullptr for the shared library
    Leftovers left;
};

const Variant variants[] = {
    {"SharedLibrary", nullptr, nullptr, nothing_left},
    {"PortableWiped", KORIN_STACK_PORTABLE_WIPED, "portable", nothing_left},
    {"PortableUnwiped", KORIN_STACK_PORTABLE_UNWIPED, "portable", unwiped_left},
#if defined(KORIN_STACK_SSE2_WIPED)
    {"Sse2Wiped", KORIN_STACK_SSE2_WIPED, "sse2", nothing_left},
    {"Sse2Unwiped", KORIN_STACK_SSE2_UNWIPED, "sse2", unwiped_left},
    {"Avx2Wiped", KORIN_STACK_AVX2_WIPED, "avx2", nothing_left},
    {"Avx2Unwiped", KORIN_STACK_AVX2_UNWIPED, "avx2", unwiped_left},
#endif
};

void PrintTo(const Variant &variant, std::ostream *out) { *out << variant.name; }

struct ModuleCloser {
    void operator()(void *module) const { dlclose(module); }
};
using Module = std::unique_ptr<void, ModuleCloser>;

// Sets `field` to the address of `name` in `module`; false if it has none.
template <class Function>
bool look_up(void *module, const char *name, Function &field) {
    field = reinterpret_cast<Function>(dlsym(module, name));
    return field != nullptr;
}

// Whether the processor has AVX2, asked of it here rather than of a variant.
bool processor_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

class StackResidue : public ::testing::TestWithParam<Variant> {};

TEST_P(StackResidue, OperationsLeaveOnTheStackOnlyWhatTheirBuildDoesNotWipe) {
#if !defined(__OPTIMIZE__)
    // Without optimisation every vector of key bytes the codec loads is also
    // stored in a stack slot of its own, which no wipe of a buffer reaches.
    GTEST_SKIP() << "an unoptimised build spills the codec's registers to the stack";
#endif
    const Variant &variant = GetParam();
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

    Operations library = linked_operations;
    Module module;
    if (variant.module != nullptr) {
        module.reset(dlopen(variant.module, RTLD_NOW | RTLD_LOCAL));
        ASSERT_NE(module, nullptr) << dlerror();
        void *const handle = module.get();
        const char *(*vector_path)() = nullptr;
        ASSERT_TRUE(look_up(handle, "encrypt", library.encrypt) &&
                    look_up(handle, "decrypt", library.decrypt) &&
                    look_up(handle, "compare", library.compare) &&
                    look_up(handle, "encryptf", library.encryptf) &&
                    look_up(handle, "decryptf", library.decryptf) &&
                    look_up(handle, "korin_variant_vector_path", vector_path))
            << dlerror();
        if (std::string_view(variant.vector_path) == "avx2" && !processor_has_avx2()) {
            GTEST_SKIP() << "this processor has no AVX2";
        }
        ASSERT_STREQ(vector_path(), variant.vector_path);
    }

    const char *key = secrets.key.c_str();
    const char *plain = secrets.plain.c_str();
    std::vector<char> cipher(KORIN_CIPHER_TEXT_SIZE(secrets.plain.size()));
    int32_t code = -99;
    ASSERT_EQ(library.encrypt(plain, cipher.data(), key, &code), KORIN_OK);
    korin::testing::ScratchFolder folder;
    const std::string plain_path = folder.file("plain");
    const std::string cipher_path = folder.file("cipher");
    const std::string back_path = folder.file("back");
    korin::testing::write_file(plain_path, secrets.plain);
    std::vector<char> decrypted(KORIN_PLAIN_TEXT_SIZE(cipher.size()));

    const std::function<void()> operations[operation_count] = {
        [&] { library.encrypt(plain, cipher.data(), key, &code); },
        [&] { library.decrypt(cipher.data(), decrypted.data(), key, &code); },
        [&] { library.compare(cipher.data(), plain, key, &code); },
        [&] { library.encryptf(plain_path.c_str(), cipher_path.c_str(), key, &code); },
        [&] { library.decryptf(cipher_path.c_str(), back_path.c_str(), key, &code); },
    };
    // Each operation once before the probes, so that none is probed at its
    // first call: there the dynamic linker's lazy binding (which -z now spares
    // this program, not every host) saves the caller's own vector registers
    // on the stack below it. The library keeps no state from call to call,
    // so its own work at a first call is no different.
    for (const auto &run : operations) run();

    for (std::size_t i = 0; i < operation_count; ++i) {
        const char *const name = operation_names[i];
        code = -99;
        const Residue residue = probe_after(operations[i], secrets);
        EXPECT_EQ(code, KORIN_OK) << name;
        EXPECT_EQ(residue.key, variant.left[i].key)
            << name << (residue.key ? " left" : " did not leave")
            << " the repeated key on the stack";
        EXPECT_EQ(residue.plain, variant.left[i].plain)
            << name << (residue.plain ? " left" : " did not leave") << " plain text on the stack";
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, StackResidue, ::testing::ValuesIn(variants),
                         [](const ::testing::TestParamInfo<Variant> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
