// The header-only C++ API (korin_encrypt.hpp) over the built library. This
// file is compiled as C++17, the standard the header promises.
#include "korin_encrypt.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "scratch_folder.hpp"

namespace {

using namespace std::string_literals;
using korin::testing::read_file;
using korin::testing::ScratchFolder;
using korin::testing::write_file;

const std::string key = "a key for the C++ API";

// Every byte one more than `key`'s: each decoded byte is off by one, so the
// checksum of a text shorter than 256 bytes cannot match by chance.
std::string off_by_one(std::string text) {
    for (char &c : text) c = static_cast<char>(c + 1);
    return text;
}

bool is_cipher_text(const std::string &text) {
    return text.size() >= 6 && text.size() % 2 == 0 &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string all_nonzero_bytes() {
    std::string text;
    for (int b = 1; b < 256; ++b) text.push_back(static_cast<char>(b));
    return text;
}

TEST(CppTextTest, RoundTripsOverKeyLengths) {
    const std::string plain = all_nonzero_bytes();
    for (std::size_t length : {5u, 6u, 64u, 255u, 256u, 300u}) {
        std::string long_key;
        for (std::size_t i = 0; i < length; ++i) long_key.push_back(static_cast<char>(1 + i % 250));
        SCOPED_TRACE(length);
        const std::string cipher = korin::encrypt(plain, long_key);
        EXPECT_EQ(cipher.size() + 1, KORIN_CIPHER_TEXT_SIZE(plain.size()));
        EXPECT_TRUE(is_cipher_text(cipher));
        EXPECT_EQ(korin::decrypt(cipher, long_key), plain);
    }
}

TEST(CppTextTest, MatchesIgnoresAsciiCaseOnly) {
    const std::string cipher = korin::encrypt("Mixed Case Text", key);
    EXPECT_TRUE(korin::matches(cipher, "MIXED case TEXT", key));
    EXPECT_FALSE(korin::matches(cipher, "Mixed Case Tex", key));
    EXPECT_FALSE(korin::matches(cipher, "Mixed Case Text.", key));
    EXPECT_FALSE(korin::matches(korin::encrypt("\xc4", key), "\xe4", key));
}

TEST(CppTextTest, VersionText) { EXPECT_EQ(korin::version(), "1.05 22/08/2000 PQT"); }

struct FailureCase {
    const char *name;
    std::function<void()> call;
    korin::operation op;
    int code;
    const char *words;  // in the message
};

class CppFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(plain_, "plain\0bytes"s);
        korin::encrypt_file(plain_, cipher_, key);
    }
    ScratchFolder folder_;
    std::filesystem::path plain_ = folder_.path() / "plain.bin";
    std::filesystem::path cipher_ = folder_.path() / "plain.enc";
    std::filesystem::path out_ = folder_.path() / "out";
    std::filesystem::path missing_ = folder_.path() / "missing";
};

TEST_F(CppFailureTest, EveryResultCodeThrowsWithTheMessageOfItsOperation) {
    using korin::operation;
    const std::string cipher = korin::encrypt("stored text", key);
    std::string damaged = cipher;
    damaged.back() = damaged.back() == '0' ? '1' : '0';
    const std::string wrong = off_by_one(key);
    const std::vector<FailureCase> cases = {
        {"encrypt short key", [&] { korin::encrypt("text", "four"); }, operation::encrypt,
         KORIN_ENCRYPT_KEY_TOO_SHORT, "key shorter than 5 bytes"},
        {"encrypt empty", [&] { korin::encrypt("", key); }, operation::encrypt,
         KORIN_ENCRYPT_PLAIN_EMPTY, "plain text empty"},
        {"decrypt short key", [&] { korin::decrypt(cipher, "four"); }, operation::decrypt,
         KORIN_DECRYPT_KEY_TOO_SHORT, "key shorter than 5 bytes"},
        {"decrypt empty", [&] { korin::decrypt("", key); }, operation::decrypt,
         KORIN_DECRYPT_CIPHER_EMPTY, "cipher text empty"},
        {"decrypt damaged", [&] { korin::decrypt(damaged, key); }, operation::decrypt,
         KORIN_DECRYPT_CHECKSUM_MISMATCH, "wrong key or damaged"},
        {"decrypt wrong key", [&] { korin::decrypt(cipher, wrong); }, operation::decrypt,
         KORIN_DECRYPT_CHECKSUM_MISMATCH, "checksum mismatch"},
        {"compare short key", [&] { korin::matches(cipher, "x", "four"); }, operation::compare,
         KORIN_DECRYPT_KEY_TOO_SHORT, "key shorter than 5 bytes"},
        {"compare empty", [&] { korin::matches("", "x", key); }, operation::compare,
         KORIN_DECRYPT_CIPHER_EMPTY, "cipher text empty"},
        {"compare damaged", [&] { korin::matches(damaged, "stored text", key); },
         operation::compare, KORIN_DECRYPT_CHECKSUM_MISMATCH, "checksum mismatch"},
        {"encrypt_file missing input", [&] { korin::encrypt_file(missing_, out_, key); },
         operation::encrypt_file, KORIN_FILE_INPUT_FAILED, "cannot read the input"},
        {"encrypt_file bad output", [&] { korin::encrypt_file(plain_, missing_ / "x", key); },
         operation::encrypt_file, KORIN_FILE_OUTPUT_FAILED, "cannot write"},
        {"encrypt_file onto itself", [&] { korin::encrypt_file(plain_, plain_, key); },
         operation::encrypt_file, KORIN_FILE_OUTPUT_FAILED, "is the input file itself"},
        {"encrypt_file short key", [&] { korin::encrypt_file(plain_, out_, "four"); },
         operation::encrypt_file, KORIN_FILE_KEY_TOO_SHORT, "key shorter than 5 bytes"},
        {"decrypt_file missing input", [&] { korin::decrypt_file(missing_, out_, key); },
         operation::decrypt_file, KORIN_FILE_INPUT_FAILED, "cannot read the input"},
        {"decrypt_file bad output", [&] { korin::decrypt_file(cipher_, missing_ / "x", key); },
         operation::decrypt_file, KORIN_FILE_OUTPUT_FAILED, "cannot write"},
        {"decrypt_file short key", [&] { korin::decrypt_file(cipher_, out_, "four"); },
         operation::decrypt_file, KORIN_FILE_KEY_TOO_SHORT, "key shorter than 5 bytes"},
        {"decrypt_file wrong key", [&] { korin::decrypt_file(cipher_, out_, wrong); },
         operation::decrypt_file, KORIN_FILE_CHECKSUM_MISMATCH, "checksum mismatch"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const korin::error &error) {
            EXPECT_EQ(error.op(), c.op);
            EXPECT_EQ(error.result(), c.code);
            EXPECT_EQ(error.code(), std::error_code(c.code, korin::category(c.op)));
            EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
        }
    }
}

TEST(CppCategoryTest, OneCategoryPerOperationWithItsOwnMeanings) {
    using korin::operation;
    const operation all[] = {operation::encrypt, operation::decrypt, operation::compare,
                             operation::encrypt_file, operation::decrypt_file};
    for (operation a : all) {
        for (operation b : all) {
            EXPECT_EQ(&korin::category(a) == &korin::category(b), a == b);
        }
    }
    // The same code means different things to different operations.
    EXPECT_EQ(korin::category(operation::decrypt).message(KORIN_DECRYPT_KEY_TOO_SHORT),
              "key shorter than 5 bytes");
    EXPECT_EQ(korin::category(operation::encrypt_file)
                  .message(KORIN_FILE_INPUT_FAILED)
                  .rfind("input file", 0),
              0u);
    EXPECT_EQ(korin::category(operation::encrypt).message(KORIN_ENCRYPT_KEY_TOO_SHORT),
              "key shorter than 5 bytes");
    EXPECT_EQ(korin::category(operation::encrypt).message(-6), "unexpected result code -6");
    EXPECT_STREQ(korin::category(operation::decrypt_file).name(), "korin.decrypt_file");
}

TEST_F(CppFailureTest, ErrorsAreSystemErrors) {
    try {
        korin::encrypt("", key);
        ADD_FAILURE() << "no exception";
    } catch (const std::system_error &error) {
        EXPECT_EQ(error.code().value(), KORIN_ENCRYPT_PLAIN_EMPTY);
        EXPECT_STREQ(error.code().category().name(), "korin.encrypt");
    }
}

TEST_F(CppFailureTest, NulBytesAreRefusedNotCut) {
    using korin::operation;
    const std::string cipher = korin::encrypt("text", key);
    const std::string nul_key = key + "\0tail"s;
    const std::filesystem::path nul_path = out_.string() + "\0.x"s;
    struct NulCase {
        const char *name;
        operation op;
        int code;
        std::function<void()> call;
    };
    const std::vector<NulCase> cases = {
        {"encrypt text", operation::encrypt, korin::embedded_nul,
         [&] { korin::encrypt("text\0more"s, key); }},
        {"encrypt key", operation::encrypt, korin::embedded_nul,
         [&] { korin::encrypt("text", nul_key); }},
        // In a cipher text a NUL is a character that is not a digit; only
        // a lenient reading, which takes the text as it is, refuses it as a NUL.
        {"decrypt cipher", operation::decrypt, korin::not_a_cipher_text,
         [&] { korin::decrypt(cipher + "\0ff"s, key); }},
        {"decrypt cipher, lenient", operation::decrypt, korin::embedded_nul,
         [&] { korin::decrypt(cipher + "\0ff"s, key, korin::lenient); }},
        {"decrypt key", operation::decrypt, korin::embedded_nul,
         [&] { korin::decrypt(cipher, nul_key); }},
        {"compare text", operation::compare, korin::embedded_nul,
         [&] { korin::matches(cipher, "text\0more"s, key); }},
        {"compare cipher", operation::compare, korin::not_a_cipher_text,
         [&] { korin::matches(cipher + "\0"s, "text", key); }},
        {"compare cipher, lenient", operation::compare, korin::embedded_nul,
         [&] { korin::matches(cipher + "\0"s, "text", key, korin::lenient); }},
        {"compare key", operation::compare, korin::embedded_nul,
         [&] { korin::matches(cipher, "text", nul_key); }},
        {"encrypt_file key", operation::encrypt_file, korin::embedded_nul,
         [&] { korin::encrypt_file(plain_, out_, nul_key); }},
        {"encrypt_file output path", operation::encrypt_file, korin::path_nul,
         [&] { korin::encrypt_file(plain_, nul_path, key); }},
        {"decrypt_file input path", operation::decrypt_file, korin::path_nul,
         [&] { korin::decrypt_file(nul_path, out_, key); }},
        {"decrypt_file key", operation::decrypt_file, korin::embedded_nul,
         [&] { korin::decrypt_file(cipher_, out_, nul_key); }},
    };
    for (const NulCase &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const korin::error &error) {
            EXPECT_EQ(error.result(), c.code);
            EXPECT_EQ(error.op(), c.op);
            const char *words = c.code == korin::path_nul ? "path holds a NUL byte"
                                : c.code == korin::not_a_cipher_text
                                    ? "(byte 0x00) is not a hexadecimal digit"
                                    : "key or text holds a NUL byte";
            EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(out_));
}

TEST(CppCipherTextTest, WhiteSpaceAroundACipherTextIsDropped) {
    const std::string cipher = korin::encrypt("spaced", key);
    EXPECT_EQ(korin::decrypt(" " + cipher + "\n", key), "spaced");
    EXPECT_EQ(korin::decrypt("\t\r\n\v\f" + cipher + " \r\n", key), "spaced");
    EXPECT_TRUE(korin::matches(" " + cipher + "\n", "SPACED", key));
}

TEST(CppCipherTextTest, TextsThatAreNotCipherTextsAreRefusedWithTheReason) {
    const std::string cipher = korin::encrypt("well formed", key);
    std::string inner = cipher;
    inner[8] = 'g';
    const struct {
        std::string text;
        const char *reason;
    } cases[] = {
        {"N/A", "character 1 ('N') is not a hexadecimal digit"},
        {"zz", "character 1 ('z') is not a hexadecimal digit"},
        {"1a2b", "it is shorter than six characters"},
        {cipher + "0", "it has an odd number of characters"},
        {inner, "character 9 ('g') is not a hexadecimal digit"},
        {"  12 34 56  ", "character 3 (byte 0x20) is not a hexadecimal digit"},
        {cipher.substr(0, 6) + "\xc4\x85", "character 7 (byte 0xc4) is not a hexadecimal digit"},
        // The first character that is not a digit wins over the length.
        {"12z", "character 3 ('z') is not a hexadecimal digit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        for (korin::operation op : {korin::operation::decrypt, korin::operation::compare}) {
            try {
                if (op == korin::operation::decrypt) {
                    korin::decrypt(c.text, key);
                } else {
                    korin::matches(c.text, "well formed", key);
                }
                ADD_FAILURE() << "no exception";
            } catch (const korin::error &error) {
                EXPECT_EQ(error.code(),
                          std::error_code(korin::not_a_cipher_text, korin::category(op)));
                EXPECT_EQ(error.code().message(), "not a cipher text");
                const std::string name = op == korin::operation::decrypt ? "decrypt" : "compare";
                EXPECT_EQ(std::string(error.what()),
                          "korin::" + name + ": not a cipher text: " + c.reason);
            }
        }
    }
    // Only decrypt and compare take cipher texts.
    EXPECT_EQ(korin::category(korin::operation::encrypt).message(korin::not_a_cipher_text),
              "unexpected result code 102");
}

TEST(CppCipherTextTest, EmptyIsTheLibrarysToReport) {
    for (const char *text : {"", "  \r\n"}) {
        try {
            korin::decrypt(text, key);
            ADD_FAILURE() << "no exception";
        } catch (const korin::error &error) {
            EXPECT_EQ(error.result(), KORIN_DECRYPT_CIPHER_EMPTY);
        }
    }
}

TEST(CppCipherTextTest, LenientDecodesByTheLibrarysFieldRules) {
    for (const char *text : {"zz", "N/A", "zz0000", "00000"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(korin::decrypt(text, key, korin::lenient), "");
        EXPECT_NO_THROW(korin::matches(text, "", key, korin::decrypt_options{true}));
    }
    const std::string cipher = korin::encrypt("lenient", key);
    EXPECT_EQ(korin::decrypt(" " + cipher + "\n", key, korin::lenient), "lenient");
}

TEST(CppCipherTextTest, Windows1252Vectors) {
    // The C++ API takes bytes: the key and text in Windows-1252.
    EXPECT_EQ(korin::decrypt("9d034d01bdbfa31cdf082d31e39fc2392e", "Schl\xfcssel"),
              "Gr\xfc\xdf"
              "e aus K\xf6ln");
    EXPECT_EQ(korin::decrypt("700bc893adafa1f92f5b7162645a1bacada8b768e26f6bd5bcba",
                             "M\xfcller-Kennwort"),
              "Stra\xdf"
              "e 5, Z\xfcrich \x96 B\xfcro");
    try {
        korin::decrypt("9d034d01bdbfa31cdf082d31e39fc2392e", "Schl\xc3\xbcssel");
        ADD_FAILURE() << "the UTF-8 key decrypted it";
    } catch (const korin::error &error) {
        EXPECT_EQ(error.result(), KORIN_DECRYPT_CHECKSUM_MISMATCH);
    }
}

// The names in a folder.
std::set<std::string> names_in(const std::filesystem::path &folder) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

#ifndef _WIN32
unsigned mode_of(const std::filesystem::path &path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}
#endif

TEST_F(CppFailureTest, AFailedFileOperationLeavesTheOutputAsItWas) {
    using korin::operation;
    const std::string wrong = off_by_one(key);
    const struct {
        const char *name;
        operation op;
        std::function<void()> call;
    } cases[] = {
        {"decrypt_file wrong key", operation::decrypt_file,
         [&] { korin::decrypt_file(cipher_, out_, wrong); }},
        {"decrypt_file short key", operation::decrypt_file,
         [&] { korin::decrypt_file(cipher_, out_, "four"); }},
        {"decrypt_file missing input", operation::decrypt_file,
         [&] { korin::decrypt_file(missing_, out_, key); }},
        {"decrypt_file input is a folder", operation::decrypt_file,
         [&] { korin::decrypt_file(folder_.path(), out_, key); }},
        {"encrypt_file short key", operation::encrypt_file,
         [&] { korin::encrypt_file(plain_, out_, "four"); }},
        {"encrypt_file missing input", operation::encrypt_file,
         [&] { korin::encrypt_file(missing_, out_, key); }},
        {"decrypt_file key with a NUL", operation::decrypt_file,
         [&] { korin::decrypt_file(cipher_, out_, key + "\0"s); }},
    };
    const std::set<std::string> before = {"plain.bin", "plain.enc", "out"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool existing : {true, false}) {
            std::filesystem::remove(out_);
            if (existing) write_file(out_, "previous content");
            EXPECT_THROW(c.call(), korin::error);
            if (existing) {
                EXPECT_EQ(read_file(out_), "previous content");
                EXPECT_EQ(names_in(folder_.path()), before);
            } else {
                EXPECT_FALSE(std::filesystem::exists(out_));
                EXPECT_EQ(names_in(folder_.path()),
                          (std::set<std::string>{"plain.bin", "plain.enc"}));
            }
        }
    }
}

TEST_F(CppFailureTest, AnOutputThatIsTheInputIsRefusedUntouched) {
    std::vector<std::filesystem::path> outputs = {cipher_};
#ifndef _WIN32
    outputs.push_back(folder_.path() / "link.enc");  // the same file, after following links
    std::filesystem::create_symlink(cipher_, outputs.back());
#endif
    const std::string cipher_before = read_file(cipher_);
    for (const auto &output : outputs) {
        SCOPED_TRACE(output);
        try {
            korin::decrypt_file(cipher_, output, key);
            ADD_FAILURE() << "no exception";
        } catch (const korin::error &error) {
            EXPECT_EQ(error.result(), KORIN_FILE_OUTPUT_FAILED);
            EXPECT_NE(std::string(error.what()).find("is the input file itself"),
                      std::string::npos);
        }
        EXPECT_EQ(read_file(cipher_), cipher_before);
    }
    EXPECT_THROW(korin::encrypt_file(plain_, plain_, key), korin::error);
    EXPECT_EQ(read_file(plain_), "plain\0bytes"s);
}

TEST_F(CppFailureTest, SystemErrorsNameTheFileAndTheReason) {
    using korin::operation;
    const auto no_folder = missing_ / "out";
    const struct {
        const char *name;
        std::function<void()> call;
        operation op;
        int code;
        std::filesystem::path path;
        std::errc reason;    // as POSIX systems tell it
        std::string words;   // after the operation's name
        std::string system;  // the system's reason that ends them, as POSIX systems word it
    } cases[] = {
        {"missing input", [&] { korin::decrypt_file(missing_, out_, key); },
         operation::decrypt_file, KORIN_FILE_INPUT_FAILED, missing_,
         std::errc::no_such_file_or_directory,
         "cannot read the input '" + missing_.string() + "': ", "No such file or directory"},
        {"folder as input", [&] { korin::encrypt_file(folder_.path(), out_, key); },
         operation::encrypt_file, KORIN_FILE_INPUT_FAILED, folder_.path(),
         std::errc::is_a_directory,
         "cannot read the input '" + folder_.path().string() + "': it is a folder", ""},
        {"folder as output", [&] { korin::encrypt_file(plain_, folder_.path(), key); },
         operation::encrypt_file, KORIN_FILE_OUTPUT_FAILED, folder_.path(),
         std::errc::is_a_directory,
         "cannot write the output '" + folder_.path().string() + "': it is a folder", ""},
        {"output in a missing folder", [&] { korin::encrypt_file(plain_, no_folder, key); },
         operation::encrypt_file, KORIN_FILE_OUTPUT_FAILED, no_folder,
         std::errc::no_such_file_or_directory,
         "cannot write the output '" + no_folder.string() + "': its folder '" + missing_.string() +
             "' does not exist",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const korin::error &error) {
            EXPECT_EQ(error.code(), std::error_code(c.code, korin::category(c.op)));
            EXPECT_EQ(error.path(), c.path);
            EXPECT_TRUE(error.reason()) << "no system error";
            const std::string start =
                "korin::" +
                std::string(c.op == operation::decrypt_file ? "decrypt_file" : "encrypt_file") +
                ": " + c.words;
            const std::string end = " (" + std::to_string(c.code) + ")";
#ifdef _WIN32
            // Windows words its reasons, and numbers them, its own way.
            const std::string what = error.what();
            EXPECT_EQ(what.substr(0, start.size()), start);
            EXPECT_EQ(what.substr(what.size() - end.size()), end);
#else
            EXPECT_TRUE(error.reason() == c.reason) << error.reason().message();
            EXPECT_EQ(std::string(error.what()), start + c.system + end);
#endif
            // A copy keeps all of it.
            const korin::error copy = error;
            EXPECT_EQ(copy.path(), c.path);
            EXPECT_STREQ(copy.what(), error.what());
        }
    }
}

// Permission bits, FIFOs and devices are POSIX's.
#ifndef _WIN32
TEST(CppFileModeTest, NewAndReplacedOutputs) {
    ScratchFolder folder;
    const auto plain = folder.path() / "plain.txt";
    const auto cipher = folder.path() / "plain.enc";
    const auto out = folder.path() / "plain.out";
    write_file(plain, "mode test");
    const mode_t mask = ::umask(027);
    korin::encrypt_file(plain, cipher, key);
    EXPECT_EQ(mode_of(cipher), 0640u);  // 0666 less the mask
    korin::decrypt_file(cipher, out, key);
    EXPECT_EQ(mode_of(out), 0600u);  // a new plain text is the owner's only
    ::umask(mask);

    // A replaced output the caller owns keeps its bits, never setuid, setgid or sticky.
    const struct {
        unsigned before, after;
    } kept[] = {{0644, 0644}, {0640, 0640}, {0604, 0604}, {04755, 0755}, {03770, 0770}};
    for (const auto &c : kept) {
        SCOPED_TRACE(c.before);
        write_file(out, "old");
        ASSERT_EQ(::chmod(out.c_str(), c.before), 0);
        korin::decrypt_file(cipher, out, key);
        EXPECT_EQ(read_file(out), "mode test");
        EXPECT_EQ(mode_of(out), c.after);
        ASSERT_EQ(::chmod(cipher.c_str(), c.before), 0);
        korin::encrypt_file(plain, cipher, key);
        EXPECT_EQ(mode_of(cipher), c.after);
    }
    EXPECT_EQ(names_in(folder.path()),
              (std::set<std::string>{"plain.txt", "plain.enc", "plain.out"}));
}

// Root replacing another user's file gives it back to that user, with the
// permissions of a new file: its old mode is not lent to the plain text.
TEST(CppFileModeTest, AnOutputOfAnotherOwnerStaysTheirsAndLendsNoMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
    ScratchFolder folder;
    const auto plain = folder.path() / "plain.txt";
    const auto cipher = folder.path() / "plain.enc";
    const auto out = folder.path() / "theirs.out";
    write_file(plain, "not theirs to read");
    korin::encrypt_file(plain, cipher, key);
    write_file(out, "theirs");
    ASSERT_EQ(::chmod(out.c_str(), 0644), 0);
    ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    korin::decrypt_file(cipher, out, key);
    EXPECT_EQ(mode_of(out), 0600u);
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
}

TEST(CppFileTest, OutputsThatAreNotRegularFilesAreWrittenDirectly) {
    ScratchFolder folder;
    const auto plain = folder.path() / "plain.txt";
    write_file(plain, "to the device");
    korin::encrypt_file(plain, "/dev/null", key);
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(fifo); });
    korin::encrypt_file(plain, fifo, key);
    reader.join();
    EXPECT_EQ(korin::decrypt(received, key), "to the device");
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"plain.txt", "fifo"}));
}
#endif

TEST(CppFileTest, AnOutputWithoutAFolderIsWrittenInTheCurrentOne) {
    ScratchFolder folder;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    write_file("plain.txt", "here");
    korin::encrypt_file("plain.txt", "plain.enc", key);
    korin::encrypt_file("plain.txt", "plain.enc", key);  // replaced
    korin::decrypt_file("plain.enc", "plain.out", key);
    std::filesystem::current_path(previous);
    EXPECT_EQ(read_file(folder.path() / "plain.out"), "here");
    EXPECT_EQ(names_in(folder.path()),
              (std::set<std::string>{"plain.txt", "plain.enc", "plain.out"}));
}

TEST(CppFileTest, BinaryRoundTripAndTheSharedFormat) {
    ScratchFolder folder;
    std::string data;
    for (int i = 0; i < 4096; ++i) data.push_back(static_cast<char>(i * 37 % 256));
    data += "\0\0\r\n\x80\xff"s;
    const auto plain = folder.path() / "data.bin";
    const auto cipher = folder.path() / "data.enc";
    const auto back = folder.path() / "data.out";
    write_file(plain, data);
    korin::encrypt_file(plain, cipher, key);
    const std::string cipher_text = read_file(cipher);
    EXPECT_EQ(cipher_text.size() + 1, KORIN_CIPHER_TEXT_SIZE(data.size()));
    EXPECT_TRUE(is_cipher_text(cipher_text));
    korin::decrypt_file(cipher, back, key);
    EXPECT_EQ(read_file(back), data);

    // The same cipher text as a text: the zero bytes are not part of it.
    std::string without_zeros = data;
    without_zeros.erase(std::remove(without_zeros.begin(), without_zeros.end(), '\0'),
                        without_zeros.end());
    EXPECT_EQ(korin::decrypt(cipher_text, key), without_zeros);
}

}  // namespace
