// The core's cipher-text check: each fault in the program's words, the same
// answer whether the text comes whole or in pieces, and the trimming that
// comes before it.
#include "format/cipher_text_check.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Words a fault through a buffer of the size the header offers. The describe call returns the
// length of the whole reason even when it had to cut it, so the length check below also shows that
// no reason in these tests is too long for KORIN_CIPHER_TEXT_REASON_SIZE.
std::string reason_of(const korin_cipher_text_fault &fault, bool file) {
    char reason[KORIN_CIPHER_TEXT_REASON_SIZE];
    const std::size_t length =
        korin_describe_cipher_text_fault(&fault, file, reason, sizeof reason);
    EXPECT_EQ(length, std::string(reason).size());
    return reason;
}

struct FaultCase {
    std::string_view text;
    korin_cipher_text_fault_kind kind;
    const char *reason;       // as a text
    const char *file_reason;  // as a file, where it differs
};

// Positions in the reasons count from one: in "0a1b2z3d" the 'z' has index 5 and is reported as
// character 6. A printable character is shown in quotes; a space, a control byte or a byte above
// 0x7e is shown as its value. The text with a zero byte states its length, because a view made
// from the bare literal would end at that byte.
const FaultCase fault_cases[] = {
    {"", KORIN_CIPHER_TEXT_SHORTER_THAN_HEADER, "it is shorter than six characters", nullptr},
    {"0a1b2", KORIN_CIPHER_TEXT_SHORTER_THAN_HEADER, "it is shorter than six characters", nullptr},
    {"0a1b2c3", KORIN_CIPHER_TEXT_ODD_LENGTH, "it has an odd number of characters", nullptr},
    {"0A1b2C", KORIN_CIPHER_TEXT_WELL_FORMED, "a well-formed cipher text", nullptr},
    {"0a1b2c3d", KORIN_CIPHER_TEXT_WELL_FORMED, "a well-formed cipher text", nullptr},
    {"0a1b2z3d", KORIN_CIPHER_TEXT_NOT_HEXADECIMAL, "character 6 ('z') is not a hexadecimal digit",
     nullptr},
    // The first character that is not a digit wins over length faults.
    {"g", KORIN_CIPHER_TEXT_NOT_HEXADECIMAL, "character 1 ('g') is not a hexadecimal digit",
     nullptr},
    {"0a1b 2c", KORIN_CIPHER_TEXT_NOT_HEXADECIMAL,
     "character 5 (byte 0x20) is not a hexadecimal digit", nullptr},
    {std::string_view("0a\0b2c", 6), KORIN_CIPHER_TEXT_NOT_HEXADECIMAL,
     "character 3 (byte 0x00) is not a hexadecimal digit", nullptr},
    {"0a1b2c\xc3\xa4", KORIN_CIPHER_TEXT_NOT_HEXADECIMAL,
     "character 7 (byte 0xc3) is not a hexadecimal digit", nullptr},
    {"0a1b2c\x7f", KORIN_CIPHER_TEXT_NOT_HEXADECIMAL,
     "character 7 (byte 0x7f) is not a hexadecimal digit", nullptr},
    {"0a1b2c~", KORIN_CIPHER_TEXT_NOT_HEXADECIMAL, "character 7 ('~') is not a hexadecimal digit",
     nullptr},
    // One line end at the very end, and nothing else, is worded apart.
    {"0a1b2c\n", KORIN_CIPHER_TEXT_TRAILING_LINE_END, "it ends with a line end",
     "the file ends with a line end, which a cipher-text file never holds"},
    {"0a1b2c\r\n", KORIN_CIPHER_TEXT_TRAILING_LINE_END, "it ends with a line end",
     "the file ends with a line end, which a cipher-text file never holds"},
    {"0a1b2c\n\n", KORIN_CIPHER_TEXT_NOT_HEXADECIMAL,
     "character 7 (byte 0x0a) is not a hexadecimal digit", nullptr},
    {"0a1b2c\r", KORIN_CIPHER_TEXT_NOT_HEXADECIMAL,
     "character 7 (byte 0x0d) is not a hexadecimal digit", nullptr},
    {"0a1b2c\r\nx", KORIN_CIPHER_TEXT_NOT_HEXADECIMAL,
     "character 7 (byte 0x0d) is not a hexadecimal digit", nullptr},
    {"0a\n1b2c", KORIN_CIPHER_TEXT_NOT_HEXADECIMAL,
     "character 3 (byte 0x0a) is not a hexadecimal digit", nullptr},
};

TEST(CipherTextCheck, NamesTheFirstFaultInTheProgramsWords) {
    for (const FaultCase &c : fault_cases) {
        SCOPED_TRACE(std::string(c.text));
        // Left unset on purpose of the checks below: the call has to fill the fault for a
        // well-formed text too, since its kind is compared and its reason is worded from it.
        korin_cipher_text_fault fault;
        EXPECT_EQ(korin_check_cipher_text(c.text.data(), c.text.size(), &fault), c.kind);
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(reason_of(fault, false), c.reason);
        EXPECT_EQ(reason_of(fault, true), c.file_reason ? c.file_reason : c.reason);
        // A caller that needs only the kind may pass null for the fault.
        EXPECT_EQ(korin_check_cipher_text(c.text.data(), c.text.size(), nullptr), c.kind);
    }
}

TEST(CipherTextCheck, GivesTheSameFaultForATextInAnyPieces) {
    for (const FaultCase &c : fault_cases) {
        korin_cipher_text_fault whole;
        korin_check_cipher_text(c.text.data(), c.text.size(), &whole);
        // Two cuts with first <= second give three pieces, any of which may be empty; a text of 8
        // characters is tried in 45 ways. Cutting "0a1b2c\r\n" at 7 parts the two characters of
        // the line end, so the check has to carry a possible line end from one piece to the next.
        for (std::size_t first = 0; first <= c.text.size(); ++first) {
            for (std::size_t second = first; second <= c.text.size(); ++second) {
                SCOPED_TRACE(std::string(c.text) + " cut at " + std::to_string(first) + ", " +
                             std::to_string(second));
                korin_cipher_text_check check;
                korin_cipher_text_check_init(&check);
                korin_cipher_text_check_add(&check, c.text.data(), first);
                korin_cipher_text_check_add(&check, c.text.data() + first, second - first);
                korin_cipher_text_check_add(&check, c.text.data() + second, c.text.size() - second);
                korin_cipher_text_fault pieces;
                EXPECT_EQ(korin_cipher_text_check_fault(&check, &pieces), whole.kind);
                EXPECT_EQ(pieces.kind, whole.kind);
                // The position counts from the start of the whole text, not of the piece that held
                // the character. It is compared for every kind, so both ways must also fill it
                // alike where no single character is at fault.
                EXPECT_EQ(pieces.position, whole.position);
                EXPECT_EQ(pieces.character, whole.character);
                // The length goes on counting after a fault is found: "0a1b 2c" fails at character
                // 5 but still reports 7.
                EXPECT_EQ(check.length, c.text.size());
            }
        }
    }
}

// Every byte value at every place of texts shorter and longer than the
// vector widths: the first one that is not a digit of either case is found,
// the others pass.
TEST(CipherTextCheck, FindsEveryByteThatIsNoDigitAtEveryPlace) {
    const std::string_view digits = "0123456789abcdefABCDEF";
    // All lengths are even and above six, so a text made of digits alone is well-formed and the
    // changed byte is the only possible fault. 50 and 134 are no multiples of 16, which leaves a
    // few characters behind the last full vector.
    for (const std::size_t length :
         {std::size_t{8}, std::size_t{16}, std::size_t{50}, std::size_t{64}, std::size_t{134}}) {
        for (std::size_t place = 0; place < length; ++place) {
            for (unsigned byte = 0; byte < 256; ++byte) {
                std::string text(length, 'a');
                text[place] = static_cast<char>(byte);
                const bool digit = digits.find(static_cast<char>(byte)) != std::string_view::npos;
                korin_cipher_text_fault fault;
                korin_check_cipher_text(text.data(), text.size(), &fault);
                if (digit) {
                    ASSERT_EQ(fault.kind, KORIN_CIPHER_TEXT_WELL_FORMED) << place << " " << byte;
                    continue;
                }
                // Only a line feed in the last place counts as a line end here, as the character
                // before it is an 'a'. A carriage return in the last place stays an ordinary
                // non-digit.
                const bool line_end = byte == '\n' && place == length - 1;
                ASSERT_EQ(fault.kind, line_end ? KORIN_CIPHER_TEXT_TRAILING_LINE_END
                                               : KORIN_CIPHER_TEXT_NOT_HEXADECIMAL)
                    << length << " " << place << " " << byte;
                // ASSERT ends the test at the first mismatch; with 272 places and 256 byte values,
                // EXPECT could print tens of thousands of failures.
                ASSERT_EQ(fault.position, place + 1) << byte;
                ASSERT_EQ(fault.character, byte) << place;
                // Another fault later on does not hide the first.
                if (place + 1 < text.size()) {
                    // The second fault goes about halfway into the rest and stays inside the text:
                    // with length 8 and place 2 it lands on index 3 + 5 / 2 = 5, with place 6 on
                    // index 7.
                    text[place + 1 + (text.size() - place - 1) / 2] = 'z';
                    korin_check_cipher_text(text.data(), text.size(), &fault);
                    ASSERT_EQ(fault.position, place + 1) << byte;
                    ASSERT_EQ(fault.character, byte) << place;
                }
            }
        }
    }
}

TEST(CipherTextCheck, ReadsTheHeaderFieldsOfAWellFormedText) {
    const std::string_view text = "9d034D01bd";
    korin_cipher_text_check check;
    korin_cipher_text_check_init(&check);
    // The first piece, "9d0", ends between the two digits of the second field, so the header must
    // be put together across calls. The 'D' of the third field shows that either case is read.
    korin_cipher_text_check_add(&check, text.data(), 3);
    korin_cipher_text_check_add(&check, text.data() + 3, text.size() - 3);
    ASSERT_EQ(korin_cipher_text_check_fault(&check, nullptr), KORIN_CIPHER_TEXT_WELL_FORMED);
    EXPECT_EQ(korin_cipher_text_check_header_field(&check, 0), 0x9du);
    EXPECT_EQ(korin_cipher_text_check_header_field(&check, 1), 0x03u);
    EXPECT_EQ(korin_cipher_text_check_header_field(&check, 2), 0x4du);
}

TEST(CipherTextCheck, CutsAReasonToTheBufferAndStillReturnsItsLength) {
    korin_cipher_text_fault fault;
    korin_check_cipher_text("0a1b2c\xff", 7, &fault);
    const std::string whole = "character 7 (byte 0xff) is not a hexadecimal digit";
    // Size 1 has room for the terminating zero alone, whole.size() loses just the last character
    // to it, and whole.size() + 1 is the smallest that holds the full reason.
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{10}, whole.size(), whole.size() + 1}) {
        SCOPED_TRACE(size);
        // One byte more than the call is told of; it must still be '#' afterwards.
        std::string buffer(size + 1, '#');
        EXPECT_EQ(korin_describe_cipher_text_fault(&fault, 0, buffer.data(), size), whole.size());
        // The cut reason is always terminated, so size 10 yields the nine characters "character".
        EXPECT_EQ(std::string(buffer.c_str()), whole.substr(0, size - 1));
        EXPECT_EQ(buffer[size], '#') << "written past the buffer";
    }
    // A null buffer of size zero only measures the reason, which lets a caller allocate before
    // writing.
    EXPECT_EQ(korin_describe_cipher_text_fault(&fault, 0, nullptr, 0), whole.size());
}

TEST(CipherTextCheck, TrimsWhiteSpaceAroundTheTextOnly) {
    // White space inside the text stays, and so does a space behind a leading zero byte, which is
    // not white space itself. The byte 0xa0 is kept as well; its literals are split because a
    // hexadecimal escape would otherwise swallow the "0a" after it.
    struct {
        std::string_view text;
        std::string_view trimmed;
    } const cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"0a1b2c", "0a1b2c"},
        {" \t0a1b2c\r\n", "0a1b2c"},
        {"\v0a 1b\f", "0a 1b"},
        {std::string_view("\0 0a", 4), std::string_view("\0 0a", 4)},
        {"\xa0"
         "0a",
         "\xa0"
         "0a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // Starting at 99 shows that both results are written even for an empty text, as 99 would
        // fail the range check below.
        std::size_t start = 99, length = 99;
        korin_trim_white_space(c.text.data(), c.text.size(), &start, &length);
        // Has to stop the test before substr, which throws when the start lies beyond the end.
        ASSERT_LE(start + length, c.text.size());
        EXPECT_EQ(c.text.substr(start, length), c.trimmed);
    }
}

}  // namespace
