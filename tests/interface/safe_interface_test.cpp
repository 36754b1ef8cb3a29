// korin_encrypt_safe's C interface through its public header: what each text
// call returns for the arguments a host may hand it, and the file calls'
// flags, codes and messages. The outputs against other users are the table
// of tests/output_safety.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "korin_encrypt.h"
#include "korin_encrypt_safe.h"
#include "scratch_folder.hpp"

using namespace std::string_literals;
using korin::testing::read_file;
using korin::testing::ScratchFolder;
using korin::testing::write_file;

namespace {

// Calls the interface through small helpers that own the buffers and return codes, texts and
// reasons as C++ values, so that the tests can be tables of arguments and expected results. The
// text tests work in memory on cipher texts made by encrypted(); the file test works in a scratch
// folder, where its later steps depend on the files left by earlier ones. This key is shared by
// most calls and holds a two-byte UTF-8 character, so it is 10 bytes long for 9 characters;
// lengths passed to the interface are in bytes.
const std::string key = "Schl\xc3\xbcssel";

// The buffer has room for the closing NUL, and resizing to the reported length removes it. A
// failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::string encrypted(const std::string &plain) {
    std::string cipher(KORIN_SAFE_CIPHER_TEXT_SIZE(plain.size()), '\0');
    size_t length = 0;
    EXPECT_EQ(korin_safe_encrypt(plain.data(), plain.size(), key.data(), key.size(), cipher.data(),
                                 cipher.size(), &length),
              KORIN_OK);
    cipher.resize(length);
    return cipher;
}

// After a success, plain is exactly the reported number of bytes; after a failure it is whatever C
// string the call left in the output buffer.
struct Decrypted {
    int32_t code;
    std::string plain;
    std::string reason;
};

// An output_size of 0 means the full size the macro gives; other values let a test offer a buffer
// that is too small.
Decrypted decrypted(const std::string &cipher, const std::string &with_key, unsigned flags,
                    size_t output_size = 0) {
    // Filled with 'x' so that an untouched buffer cannot pass for an empty text.
    std::vector<char> output(output_size ? output_size : KORIN_SAFE_PLAIN_TEXT_SIZE(cipher.size()),
                             'x');
    char reason[KORIN_SAFE_REASON_SIZE];
    size_t length = 12345;
    const int32_t code =
        korin_safe_decrypt(cipher.data(), cipher.size(), with_key.data(), with_key.size(), flags,
                           output.data(), output.size(), &length, reason, sizeof reason);
    // On failure the buffer is read up to its first NUL, so this relies on the call having
    // terminated it, even when it is one byte long.
    return {code, code == KORIN_OK ? std::string(output.data(), length) : output.data(), reason};
}

// The reason is dropped: only the code matters to the callers, who check the wording through
// decrypted().
int32_t compared(const std::string &cipher, const std::string &plain, const std::string &with_key,
                 unsigned flags) {
    char reason[KORIN_SAFE_REASON_SIZE];
    return korin_safe_compare(cipher.data(), cipher.size(), plain.data(), plain.size(),
                              with_key.data(), with_key.size(), flags, reason, sizeof reason);
}

}  // namespace

// A lenient reading of what is no cipher text decodes it by the format's
// field rules: whether its checksum then holds depends on the start values.
constexpr int32_t format_decides = INT32_MIN;

// Each row is run through decrypt and compare, strict and then lenient, so that a change in one
// that the other does not follow shows up at once.
TEST(SafeTexts, DecryptAndCompareGiveOneCodePerArgument) {
    const std::string plain = "Stored text \xe2\x82\xac";
    const std::string cipher = encrypted(plain);
    std::string damaged = cipher;
    // Always changes the digit and leaves it hexadecimal, so the text is still well-formed and
    // only the checksum can fail.
    damaged[10] = damaged[10] == '0' ? '1' : '0';
    // The reason is matched as a part of the message, with characters counted from 1: a fault at
    // index 10 is "character 11". The non-ASCII row replaces two characters by two bytes, which
    // keeps the length even and leaves the wrong digit as the only fault. A NUL added at the end
    // also makes the length odd, yet the digit is what must be named.
    const struct {
        const char *name;
        std::string cipher;
        std::string key;
        int32_t strict;      // decrypt and compare, strict
        int32_t lenient;     // and lenient
        const char *reason;  // strict, when it is not a cipher text
    } cases[] = {
        {"well-formed", cipher, key, KORIN_OK, KORIN_OK, ""},
        {"white space around", " \t" + cipher + "\r\n", key, KORIN_OK, KORIN_OK, ""},
        {"upper-case digits",
         [&] {
             // The digits must be accepted in either case. The cast to unsigned char is needed
             // because toupper is undefined for negative values other than EOF.
             std::string upper = cipher;
             for (char &c : upper)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return upper;
         }(),
         key, KORIN_OK, KORIN_OK, ""},
        {"NUL inside", cipher.substr(0, 10) + "\0"s + cipher.substr(11), key,
         KORIN_SAFE_NOT_A_CIPHER_TEXT, KORIN_SAFE_HOLDS_NUL,
         "character 11 (byte 0x00) is not a hexadecimal digit"},
        {"NUL after it", cipher + "\0"s, key, KORIN_SAFE_NOT_A_CIPHER_TEXT, KORIN_SAFE_HOLDS_NUL,
         "is not a hexadecimal digit"},
        {"non-ASCII character", cipher.substr(0, 10) + "\xc2\xa0" + cipher.substr(12), key,
         KORIN_SAFE_NOT_A_CIPHER_TEXT, format_decides,
         "character 11 (byte 0xc2) is not a hexadecimal digit"},
        {"odd length", cipher + "0", key, KORIN_SAFE_NOT_A_CIPHER_TEXT, format_decides,
         "it has an odd number of characters"},
        {"short", "12345", key, KORIN_SAFE_NOT_A_CIPHER_TEXT, format_decides,
         "it is shorter than six characters"},
        {"damaged", damaged, key, KORIN_DECRYPT_CHECKSUM_MISMATCH, KORIN_DECRYPT_CHECKSUM_MISMATCH,
         ""},
        {"empty", "", key, KORIN_DECRYPT_CIPHER_EMPTY, KORIN_DECRYPT_CIPHER_EMPTY, ""},
        {"all white", " \n ", key, KORIN_DECRYPT_CIPHER_EMPTY, KORIN_DECRYPT_CIPHER_EMPTY, ""},
        // A short key is reported for a text that is a cipher text or
        // empty; a malformed text is reported first.
        {"short key", cipher, "four", KORIN_DECRYPT_KEY_TOO_SHORT, KORIN_DECRYPT_KEY_TOO_SHORT, ""},
        {"short key, empty", "", "four", KORIN_DECRYPT_KEY_TOO_SHORT, KORIN_DECRYPT_KEY_TOO_SHORT,
         ""},
        {"short key, malformed", "zz", "four", KORIN_SAFE_NOT_A_CIPHER_TEXT,
         KORIN_DECRYPT_KEY_TOO_SHORT, "character 1 ('z') is not a hexadecimal digit"},
        {"NUL in the key", cipher, "Schl\0ssel"s, KORIN_SAFE_HOLDS_NUL, KORIN_SAFE_HOLDS_NUL, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Decrypted strict = decrypted(c.cipher, c.key, 0);
        EXPECT_EQ(strict.code, c.strict);
        EXPECT_NE(strict.reason.find(c.reason), std::string::npos) << strict.reason;
        // Every string contains the empty one, so the search above proves nothing for these rows;
        // they need an exact check.
        if (*c.reason == '\0') {
            EXPECT_EQ(strict.reason, "");
        }
        // Rows whose lenient result depends on the start values have no fixed code to compare
        // with.
        if (c.lenient != format_decides) {
            EXPECT_EQ(decrypted(c.cipher, c.key, KORIN_SAFE_LENIENT).code, c.lenient);
        }
        if (c.strict == KORIN_OK) {
            EXPECT_EQ(strict.plain, plain);
        } else {
            EXPECT_EQ(strict.plain, "");  // no text on any failure
        }
        // Compare gives the same codes, and -5 where the text differs.
        const int32_t different = c.strict == KORIN_OK ? KORIN_COMPARE_DIFFERENT : c.strict;
        EXPECT_EQ(compared(c.cipher, plain, c.key, 0), c.strict);
        // A text that cannot match changes the result only where decryption succeeds; in the other
        // rows the decryption failure must come first.
        EXPECT_EQ(compared(c.cipher, "other", c.key, 0), different);
        if (c.lenient != format_decides) {
            EXPECT_EQ(compared(c.cipher, plain, c.key, KORIN_SAFE_LENIENT), c.lenient);
        }
    }
    // Only the ASCII letters differ in case; the bytes of the last character are the same.
    EXPECT_EQ(compared(cipher, "stored TEXT \xe2\x82\xac", key, 0), KORIN_OK);
    // A NUL in the text to compare is refused, not taken as the end of the text.
    EXPECT_EQ(compared(cipher, "Stored\0text"s, key, 0), KORIN_SAFE_HOLDS_NUL);
}

// Covers which check comes first when the output is too small, and that a refused encryption
// leaves the buffer alone.
TEST(SafeTexts, SizesAndNulBytesAreCheckedBeforeAnythingIsWritten) {
    const std::string cipher = encrypted("text");
    // One byte too small for the plain text and its NUL.
    EXPECT_EQ(decrypted(cipher, key, 0, KORIN_SAFE_PLAIN_TEXT_SIZE(cipher.size()) - 1).code,
              KORIN_SAFE_OUTPUT_TOO_SMALL);
    // A malformed text is named as such even into a small buffer.
    EXPECT_EQ(decrypted("zzzzzzzz", key, 0, 1).code, KORIN_SAFE_NOT_A_CIPHER_TEXT);

    char output[KORIN_SAFE_CIPHER_TEXT_SIZE(4)];
    // The marks let the check after the first call prove that nothing was written.
    std::memset(output, 'x', sizeof output);
    size_t length = 0;
    // Four characters give 6 + 8 = 14 digits. The buffer offered is 14 bytes, which leaves no room
    // for the NUL.
    EXPECT_EQ(
        korin_safe_encrypt("text", 4, key.data(), key.size(), output, sizeof output - 1, &length),
        KORIN_SAFE_OUTPUT_TOO_SMALL);
    EXPECT_EQ(output[0], 'x');
    // The length says 4, so the NUL at index 2 counts as part of the text and is found.
    EXPECT_EQ(
        korin_safe_encrypt("te\0t", 4, key.data(), key.size(), output, sizeof output, &length),
        KORIN_SAFE_HOLDS_NUL);
    EXPECT_EQ(korin_safe_encrypt("", 0, key.data(), key.size(), output, sizeof output, &length),
              KORIN_ENCRYPT_PLAIN_EMPTY);
    EXPECT_EQ(korin_safe_encrypt("text", 4, "four", 4, output, sizeof output, &length),
              KORIN_ENCRYPT_KEY_TOO_SHORT);
    // Must succeed before the buffer is read as a C string below.
    ASSERT_EQ(korin_safe_encrypt("text", 4, key.data(), key.size(), output, sizeof output, &length),
              KORIN_OK);
    // The reported length leaves out the closing NUL, although the buffer must have room for it.
    EXPECT_EQ(length, 14u);
    EXPECT_EQ(std::strlen(output), 14u);
}

// Fixes the order of the faults: five characters are both too few and an odd number, and the short
// length is the one reported. Spaces around the digits are ignored.
TEST(SafeTexts, TheCheckNamesTheFirstFault) {
    char reason[KORIN_SAFE_REASON_SIZE];
    const struct {
        std::string text;
        int32_t code;
        const char *reason;
    } cases[] = {
        {" 0123456789 ", KORIN_OK, ""},
        {"", KORIN_SAFE_NOT_A_CIPHER_TEXT, "it is shorter than six characters"},
        {"01234", KORIN_SAFE_NOT_A_CIPHER_TEXT, "it is shorter than six characters"},
        {"0123456", KORIN_SAFE_NOT_A_CIPHER_TEXT, "it has an odd number of characters"},
        {"01234g", KORIN_SAFE_NOT_A_CIPHER_TEXT, "character 6 ('g') is not a hexadecimal digit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(korin_safe_check_cipher_text(c.text.data(), c.text.size(), reason, sizeof reason),
                  c.code);
        // The first row succeeds and the buffer was not initialized, so the check has to write an
        // empty reason on success too.
        EXPECT_STREQ(reason, c.reason);
    }
    // A small buffer holds the start of the reason.
    char small[8];
    EXPECT_EQ(korin_safe_check_cipher_text("01234", 5, small, sizeof small),
              KORIN_SAFE_NOT_A_CIPHER_TEXT);
    EXPECT_STREQ(small, "it is s");
}

// Messages are looked up by operation and code together, and a pair without a meaning gives a null
// pointer, which callers must be ready for.
TEST(SafeTexts, MessagesByOperationAndCode) {
    EXPECT_STREQ(korin_safe_result_message(KORIN_SAFE_DECRYPT, KORIN_OK), "done");
    // -1 means another thing to each operation.
    EXPECT_STREQ(korin_safe_result_message(KORIN_SAFE_DECRYPT, -1), "key shorter than 5 bytes");
    EXPECT_STREQ(korin_safe_result_message(KORIN_SAFE_ENCRYPT_FILE, -1),
                 "input file cannot be opened or read, or changed while read");
    // Encryption has no code -6, so there is no message for it.
    EXPECT_EQ(korin_safe_result_message(KORIN_SAFE_ENCRYPT, -6), nullptr);
    // No operation has the number 5, so even the code for success yields nothing.
    EXPECT_EQ(korin_safe_result_message(5, 0), nullptr);
    EXPECT_STREQ(korin_safe_operation_name(KORIN_SAFE_DECRYPT_FILE), "decrypt_file");
    EXPECT_EQ(korin_safe_operation_name(-1), nullptr);
    // An exact match: raising the library's version means changing this line as well.
    EXPECT_STREQ(korin_safe_version(), "1.0.0");
}

// The POSIX branch; the Windows one has its own test under tests/windows.
#ifndef _WIN32
namespace {

// The error is the system's errno value, or 0 where the failure did not come from a system call.
// The message can hold text after a success too, as the note about other hard links shows.
struct FileRun {
    int32_t code;
    int error;
    std::string message;
};

// Paths and key are passed with their lengths, so a NUL inside them reaches the call instead of
// cutting them short.
FileRun file_call(bool decrypting, const std::string &input, const std::string &output,
                  const std::string &with_key, unsigned flags = 0) {
    // Neither 0 nor an errno value, so a call that does not set it fails the comparison in the
    // table.
    int error = -1;
    char message[KORIN_SAFE_MESSAGE_SIZE];
    // Both functions have the same signature, so one argument list serves whichever is chosen.
    const int32_t code = (decrypting ? korin_safe_decrypt_file : korin_safe_encrypt_file)(
        input.data(), input.size(), output.data(), output.size(), with_key.data(), with_key.size(),
        flags, &error, message, sizeof message);
    return {code, error, message};
}

}  // namespace

// The steps run in order on the same files: the first two calls make the cipher text and the
// output, the next ones replace that output, and the table then checks that no failing call
// changes it.
TEST(SafeFiles, FlagsCodesAndMessages) {
    ScratchFolder folder;
    const std::string plain = (folder.path() / "plain.txt").string();
    const std::string cipher = (folder.path() / "plain.korin").string();
    const std::string out = (folder.path() / "out.txt").string();
    const std::string other = (folder.path() / "other-name").string();
    write_file(plain, "file\0text"s);
    // The later steps read the files made here, so the test stops if either call fails.
    ASSERT_EQ(file_call(false, plain, cipher, key).code, KORIN_OK);
    ASSERT_EQ(file_call(true, cipher, out, key).code, KORIN_OK);
    EXPECT_EQ(read_file(out), "file\0text"s);
    const std::string damaged = (folder.path() / "damaged.korin").string();
    std::string digits = read_file(cipher);
    // Swaps one digit for another, so the file stays well-formed and fails by its checksum.
    digits[8] = digits[8] == '0' ? '1' : '0';
    write_file(damaged, digits);

    // An output with another hard link: refused, unless forced, and then the
    // other name keeps the old content and a note says so.
    write_file(out, "old");
    // Gives the same file a second name, which is the state the next call must refuse to
    // overwrite.
    ASSERT_EQ(::link(out.c_str(), other.c_str()), 0);
    FileRun run = file_call(true, cipher, out, key);
    EXPECT_EQ(run.code, KORIN_FILE_OUTPUT_FAILED);
    EXPECT_NE(run.message.find("has 2 hard links"), std::string::npos) << run.message;
    EXPECT_EQ(read_file(out), "old");
    // Forced, the output name gets a new file instead of new content in the old one; that is why
    // the other name still reads "old" below.
    run = file_call(true, cipher, out, key, KORIN_SAFE_FORCE);
    EXPECT_EQ(run.code, KORIN_OK);
    EXPECT_NE(run.message.find("its other names keep the old content"), std::string::npos);
    EXPECT_EQ(read_file(out), "file\0text"s);
    EXPECT_EQ(read_file(other), "old");

    // An existing output kept when asked; a new one written.
    run = file_call(true, cipher, out, key, KORIN_SAFE_KEEP_EXISTING);
    EXPECT_EQ(run.code, KORIN_FILE_OUTPUT_FAILED);
    EXPECT_NE(run.message.find("exists; it was left alone"), std::string::npos) << run.message;
    // The flag matters only where the output exists. This call leaves out.txt.new, which the
    // listing at the end expects.
    EXPECT_EQ(file_call(true, cipher, out + ".new", key, KORIN_SAFE_KEEP_EXISTING).code, KORIN_OK);

    // The strings keep their lengths, so the rows with a NUL in the key or path pass it on whole.
    // In "not a cipher text" the plain file starts with "fi": 'f' is a hexadecimal digit, so the
    // fault is at character 2.
    const struct {
        const char *name;
        bool decrypting;
        std::string input, output, key;
        int32_t code;
        int error;
        std::string message;
    } cases[] = {
        {"missing input", true, plain + ".none", out, key, KORIN_FILE_INPUT_FAILED, ENOENT,
         "cannot read the input '" + plain + ".none': No such file or directory"},
        {"folder as input", false, folder.path().string(), out, key, KORIN_FILE_INPUT_FAILED,
         EISDIR, "it is a folder"},
        {"missing folder", false, plain, plain + ".none/x", key, KORIN_FILE_OUTPUT_FAILED, ENOENT,
         "its folder '" + plain + ".none' does not exist"},
        {"the input itself", false, plain, plain, key, KORIN_FILE_OUTPUT_FAILED, 0,
         "is the input file itself; nothing was written"},
        // A digit changed: the checksum fails whatever the start values (a
        // wrong key would pass it one time in 256).
        {"damaged", true, damaged, out, key, KORIN_FILE_CHECKSUM_MISMATCH, 0,
         "checksum mismatch: wrong key, damaged or truncated cipher-text file; '" + out +
             "' is unchanged"},
        {"not a cipher text", true, plain, out, key, KORIN_FILE_CHECKSUM_MISMATCH, 0,
         "character 2 ('i') is not a hexadecimal digit"},
        {"short key", true, cipher, out, "four", KORIN_FILE_KEY_TOO_SHORT, 0,
         "key shorter than 5 bytes"},
        {"NUL in the key", true, cipher, out, "Schl\0ssel"s, KORIN_SAFE_HOLDS_NUL, 0,
         "key or text holds a NUL byte"},
        {"NUL in a path", true, cipher, out + "\0x"s, key, KORIN_SAFE_PATH_HOLDS_NUL, 0,
         "path holds a NUL byte"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs without flags. After the forced run the output has a single name again, so the
        // refusal over hard links cannot hide the failure a row is about.
        const FileRun failed = file_call(c.decrypting, c.input, c.output, c.key);
        EXPECT_EQ(failed.code, c.code);
        EXPECT_EQ(failed.error, c.error);
        EXPECT_NE(failed.message.find(c.message), std::string::npos) << failed.message;
        // Also holds for a checksum mismatch, which must be found before the existing output is
        // replaced.
        EXPECT_EQ(read_file(out), "file\0text"s);  // as it was
    }
    // A set, because the order in which a directory is listed is not specified.
    std::set<std::string> names;  // nothing left beside the files made here
    for (const auto &entry : std::filesystem::directory_iterator(folder.path())) {
        names.insert(entry.path().filename().string());
    }
    // A temporary file left behind by a failed or finished call would appear as an extra name.
    EXPECT_EQ(names, (std::set<std::string>{"plain.txt", "plain.korin", "damaged.korin", "out.txt",
                                            "other-name", "out.txt.new"}));
}
#endif
