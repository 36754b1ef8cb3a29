// The SQLite extension as a host loads it: under its default entry point,
// through SQL with the key as a bound parameter.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korin_encrypt.h"
#include "korin_encrypt_safe.h"

namespace {

using namespace std::string_literals;

constexpr const char *key = "a key of some length";
// Every byte one more than key's: each decoded byte is one off, so the
// checksum of a text of fewer than 256 bytes never matches, whatever the
// cipher text's header.
constexpr const char *off_by_one_key = "b!lfz!pg!tpnf!mfohui";
// "Grüße aus Köln" under `key`, encrypted at 1700000000 seconds.
constexpr const char *known_cipher = "260007b09b382c48cce29591f9f4a0c4f838e8f4";
constexpr const char *known_plain = "Grüße aus Köln";

// The library's messages, from its one table (korin_safe_result_message).
const char *message(int operation, int code) { return korin_safe_result_message(operation, code); }
const char *const key_too_short = message(KORIN_SAFE_ENCRYPT, KORIN_ENCRYPT_KEY_TOO_SHORT);
const char *const plain_empty = message(KORIN_SAFE_ENCRYPT, KORIN_ENCRYPT_PLAIN_EMPTY);
const char *const checksum_mismatch = message(KORIN_SAFE_DECRYPT, KORIN_DECRYPT_CHECKSUM_MISMATCH);
const char *const cipher_empty = message(KORIN_SAFE_DECRYPT, KORIN_DECRYPT_CIPHER_EMPTY);
const char *const holds_nul = message(KORIN_SAFE_DECRYPT, KORIN_SAFE_HOLDS_NUL);
// The message of a text that is no cipher text, and why.
std::string not_a_cipher_text(const char *reason) {
    return message(KORIN_SAFE_DECRYPT, KORIN_SAFE_NOT_A_CIPHER_TEXT) + ": "s + reason;
}
// known_cipher with its header's second field " 0" for "00": no cipher text,
// though the library's field rules read it as the same header.
constexpr const char *lenient_cipher = "26 007b09b382c48cce29591f9f4a0c4f838e8f4";

// Texts as Windows-1252 bytes, under keys in that code page: what a legacy
// client stored.
const std::string schluessel_1252 = "Schl\xfcssel";
const std::string mueller_1252 = "M\xfcller-Kennwort";
struct CodePageCase {
    const char *cipher;
    const std::string &key;
    const char *plain_hex;  // hex() of the Windows-1252 bytes
};
const CodePageCase code_page_cases[] = {
    {"9d034d01bdbfa31cdf082d31e39fc2392e", schluessel_1252, "4772FCDF6520617573204BF66C6E"},
    {"700bc893adafa1f92f5b7162645a1bacada8b768e26f6bd5bcba", mueller_1252,
     "53747261DF6520352C205AFC7269636820962042FC726F"},
};

// A bound parameter: NULL, a text or a blob (any bytes, NUL included).
struct Blob {
    std::string bytes;
};
using Parameter = std::variant<std::nullptr_t, std::string, Blob>;
using Value = std::optional<std::string>;  // a column read as text; NULL is nullopt

// What a statement gave: its rows, or SQLite's error message.
struct Outcome {
    std::vector<std::vector<Value>> rows;
    std::optional<std::string> error;

    // The single value of a one-row, one-column result.
    Value value() const {
        EXPECT_FALSE(error) << *error;
        EXPECT_EQ(rows.size(), 1u);
        if (rows.size() != 1 || rows[0].size() != 1) return std::nullopt;
        return rows[0][0];
    }
};

class SqliteExtension : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        ASSERT_EQ(sqlite3_enable_load_extension(db_, 1), SQLITE_OK);
        char *message = nullptr;
        const int status = sqlite3_load_extension(db_, KORIN_SQLITE_EXTENSION, nullptr, &message);
        const std::string text = message ? message : "";
        sqlite3_free(message);
        ASSERT_EQ(status, SQLITE_OK) << text;
    }
    void TearDown() override { sqlite3_close(db_); }

    Outcome run(const std::string &sql, const std::vector<Parameter> &parameters = {}) {
        Outcome outcome;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            outcome.error = sqlite3_errmsg(db_);
            return outcome;
        }
        for (std::size_t k = 0; k < parameters.size(); ++k) {
            const int index = static_cast<int>(k + 1);
            if (const auto *text = std::get_if<std::string>(&parameters[k])) {
                sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                                  SQLITE_TRANSIENT);
            } else if (const auto *blob = std::get_if<Blob>(&parameters[k])) {
                sqlite3_bind_blob(statement, index, blob->bytes.data(),
                                  static_cast<int>(blob->bytes.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(statement, index);
            }
        }
        int status;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<Value> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto *text =
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
                if (text == nullptr) {
                    row.emplace_back(std::nullopt);
                } else {
                    row.emplace_back(std::string(
                        text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
                }
            }
            outcome.rows.push_back(std::move(row));
        }
        if (status != SQLITE_DONE) outcome.error = sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
        return outcome;
    }

    Value value(const std::string &sql, const std::vector<Parameter> &parameters = {}) {
        return run(sql, parameters).value();
    }

    sqlite3 *db_ = nullptr;
};

TEST_F(SqliteExtension, DecryptsAKnownCipherText) {
    EXPECT_EQ(value("SELECT korin_decrypt(?, ?)", {known_cipher, key}), known_plain);
    EXPECT_EQ(value("SELECT korin_try_decrypt(?, ?)", {known_cipher, key}), known_plain);
    EXPECT_EQ(value("SELECT korin_version()"), "1.05 22/08/2000 PQT");
}

TEST_F(SqliteExtension, MatchesIgnoresTheCaseOfAsciiLettersOnly) {
    const struct {
        const char *plain;
        const char *expected;
    } cases[] = {
        {"Grüße aus Köln", "1"},
        {"GRüßE AUS KöLN", "1"},
        {"grüße aus köln", "1"},
        {"GRÜßE AUS KÖLN", "0"},
        {"Grüße aus Köl", "0"},
        {"Grüße aus Köln!", "0"},
        {"", "0"},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(value("SELECT korin_matches(?, ?, ?)", {known_cipher, test.plain, key}),
                  test.expected)
            << test.plain;
    }
}

TEST_F(SqliteExtension, RoundTripsUtf8AndLongTexts) {
    std::string long_text;
    while (long_text.size() < 100 * 1024) long_text += "Zwölf Boxkämpfer jagen Viktor — ";
    const std::string texts[] = {"x", known_plain, "日本語のテキスト", long_text};
    for (const auto &plain : texts) {
        const Value cipher = value("SELECT korin_encrypt(?, ?)", {plain, key});
        ASSERT_TRUE(cipher);
        EXPECT_EQ(cipher->size() + 1, KORIN_SAFE_CIPHER_TEXT_SIZE(plain.size()));
        EXPECT_EQ(cipher->find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(value("SELECT korin_decrypt(?, ?)", {*cipher, key}), plain);
        EXPECT_EQ(value("SELECT korin_matches(?, ?, ?)", {*cipher, plain, key}), "1");
    }
    // Values of other types are encrypted as their text.
    EXPECT_EQ(value("SELECT korin_decrypt(korin_encrypt(12.5, ?), ?)", {key, key}), "12.5");
}

TEST_F(SqliteExtension, FailuresAreErrorsNamingTheirCause) {
    std::string damaged = known_cipher;
    damaged[10] = damaged[10] == '0' ? '1' : '0';
    const std::string nul_text = "ab\0cd"s;
    const struct {
        const char *sql;
        std::vector<Parameter> parameters;
        const char *message;
    } cases[] = {
        {"SELECT korin_encrypt(?, ?)", {"text", "four"}, key_too_short},
        {"SELECT korin_encrypt(?, ?)", {"", key}, plain_empty},
        {"SELECT korin_encrypt(?, ?)", {nul_text, key}, holds_nul},
        {"SELECT korin_encrypt(?, ?)", {"text", Blob{"a key\0b"s}}, holds_nul},
        {"SELECT korin_decrypt(?, ?)", {known_cipher, "four"}, key_too_short},
        {"SELECT korin_decrypt(?, ?)", {"", key}, cipher_empty},
        {"SELECT korin_decrypt(?, ?)", {damaged, key}, checksum_mismatch},
        {"SELECT korin_decrypt(?, ?)", {known_cipher, "another key"}, checksum_mismatch},
        {"SELECT korin_decrypt(?, ?, 1)", {"01", key}, checksum_mismatch},
        {"SELECT korin_decrypt(?, ?)", {known_cipher, nul_text}, holds_nul},
        // A key holding a NUL byte is refused as such before the cipher text is read.
        {"SELECT korin_decrypt(?, ?)", {"junk", Blob{"a key\0b"s}}, holds_nul},
        {"SELECT korin_matches(?, ?, ?)", {known_cipher, known_plain, "four"}, key_too_short},
        {"SELECT korin_matches(?, ?, ?)", {"", known_plain, key}, cipher_empty},
        // An empty text is no refusal of the strict form: the short key is named.
        {"SELECT korin_matches(?, ?, ?)", {" \t\r\n", known_plain, "four"}, key_too_short},
        {"SELECT korin_matches(?, ?, ?)", {damaged, known_plain, key}, checksum_mismatch},
        // Damage is reported as such even where the texts also differ.
        {"SELECT korin_matches(?, ?, ?)", {damaged, "other", key}, checksum_mismatch},
        {"SELECT korin_matches(?, ?, ?)", {known_cipher, Blob{"Grüße\0"s}, key}, holds_nul},
        {"SELECT korin_decrypt_blob(?, ?)", {known_cipher, "four"}, key_too_short},
        {"SELECT korin_decrypt_blob(?, ?)", {"", key}, cipher_empty},
        {"SELECT korin_decrypt_blob(?, ?)", {damaged, key}, checksum_mismatch},
        {"SELECT korin_decrypt_blob(?, ?)", {known_cipher, nul_text}, holds_nul},
    };
    for (const auto &test : cases) {
        const Outcome outcome = run(test.sql, test.parameters);
        EXPECT_EQ(outcome.error.value_or("no error"), test.message) << test.sql;
        EXPECT_TRUE(outcome.rows.empty()) << test.sql;
    }
}

TEST_F(SqliteExtension, TryDecryptGivesNullOnEveryFailure) {
    std::string damaged = known_cipher;
    damaged[7] = damaged[7] == 'f' ? 'e' : 'f';
    const std::vector<Parameter> failing[] = {
        {known_cipher, "four"},
        {"", key},
        {damaged, key},
        {known_cipher, "another key"},
        {Blob{std::string(known_cipher) + '\0'}, key},
        {"0a1b2z", key},
        {lenient_cipher, key},
    };
    for (const auto &parameters : failing) {
        EXPECT_EQ(value("SELECT korin_try_decrypt(?, ?)", parameters), std::nullopt);
        EXPECT_EQ(value("SELECT korin_try_decrypt_blob(?, ?)", parameters), std::nullopt);
    }
}

// Strict by default: around the cipher text white space is dropped; what is
// left must be 6 + 2n hexadecimal digits, or it is refused in the program's
// words. An empty one is the library's to report.
TEST_F(SqliteExtension, RefusesWhatIsNotACipherTextUnlessLenient) {
    const std::string known = known_cipher;
    const struct {
        std::string cipher;
        std::optional<std::string> message;  // none: it decrypts to known_plain
    } cases[] = {
        {known, std::nullopt},
        {" \t\r\n\v\f" + known + " \t\r\n\v\f", std::nullopt},
        {"\n" + known, std::nullopt},
        {known + "\r\n", std::nullopt},
        {"260007B09B382C48CCE29591F9F4A0C4F838E8F4", std::nullopt},
        {"01", not_a_cipher_text("it is shorter than six characters")},
        {"  0a1b\n", not_a_cipher_text("it is shorter than six characters")},
        {known + "0", not_a_cipher_text("it has an odd number of characters")},
        {known.substr(0, 9), not_a_cipher_text("it has an odd number of characters")},
        {lenient_cipher, not_a_cipher_text("character 3 (byte 0x20) is not a hexadecimal digit")},
        {" " + known + "z", not_a_cipher_text("character 41 ('z') is not a hexadecimal digit")},
        {"0x" + known, not_a_cipher_text("character 2 ('x') is not a hexadecimal digit")},
        {known.substr(0, 10) + "\xc3\xbc" + known.substr(10),
         not_a_cipher_text("character 11 (byte 0xc3) is not a hexadecimal digit")},
        {known.substr(0, 10) + "\t" + known.substr(10),
         not_a_cipher_text("character 11 (byte 0x09) is not a hexadecimal digit")},
        {"", cipher_empty},
        {" \t\r\n", cipher_empty},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cipher);
        const std::string error = c.message.value_or("no error");
        const Value plain = c.message ? Value() : Value(known_plain);
        const Value matches = c.message ? Value() : Value("1");
        for (const Parameter &cipher : {Parameter(c.cipher), Parameter(Blob{c.cipher})}) {
            const Outcome decrypted = run("SELECT korin_decrypt(?, ?)", {cipher, key});
            EXPECT_EQ(decrypted.error.value_or("no error"), error);
            if (!c.message) {
                EXPECT_EQ(decrypted.value(), plain);
            }
            const Outcome matched =
                run("SELECT korin_matches(?, ?, ?)", {cipher, known_plain, key});
            EXPECT_EQ(matched.error.value_or("no error"), error);
            if (!c.message) {
                EXPECT_EQ(matched.value(), matches);
            }
            EXPECT_EQ(value("SELECT korin_try_decrypt(?, ?)", {cipher, key}), plain);
            EXPECT_EQ(value("SELECT korin_try_matches(?, ?, ?)", {cipher, known_plain, key}),
                      matches);
            const Outcome blob = run("SELECT korin_decrypt_blob(?, ?)", {cipher, key});
            EXPECT_EQ(blob.error.value_or("no error"), error);
        }
    }
}

// A NUL byte, which a TEXT or a BLOB may hold, is a character that is not a
// digit to the strict form, named in its reason, and refused as a NUL byte by
// the lenient form; the white space around the text is dropped first.
TEST_F(SqliteExtension, NulByteInACipherTextIsNoDigitStrictAndRefusedLenient) {
    const std::string known = known_cipher;
    const struct {
        std::string cipher;
        const char *reason;  // of the strict refusal
    } cases[] = {
        {known + '\0', "character 41 (byte 0x00) is not a hexadecimal digit"},
        {'\0' + known, "character 1 (byte 0x00) is not a hexadecimal digit"},
        {known.substr(0, 4) + '\0' + known.substr(5),
         "character 5 (byte 0x00) is not a hexadecimal digit"},
        {" \t" + known.substr(0, 10) + '\0' + known.substr(11) + "\r\n",
         "character 11 (byte 0x00) is not a hexadecimal digit"},
        {known + " \0"s, "character 41 (byte 0x20) is not a hexadecimal digit"},
        {"\0\0\0\0\0\0"s, "character 1 (byte 0x00) is not a hexadecimal digit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.cipher));
        const std::string strict = not_a_cipher_text(c.reason);
        for (const Parameter &cipher : {Parameter(c.cipher), Parameter(Blob{c.cipher})}) {
            const struct {
                const char *sql;
                std::vector<Parameter> parameters;
                std::string message;
            } calls[] = {
                {"SELECT korin_decrypt(?, ?)", {cipher, key}, strict},
                {"SELECT korin_decrypt(?, ?, 0)", {cipher, key}, strict},
                {"SELECT korin_decrypt_blob(?, ?)", {cipher, key}, strict},
                {"SELECT korin_matches(?, ?, ?)", {cipher, known_plain, key}, strict},
                {"SELECT korin_decrypt(?, ?, 1)", {cipher, key}, holds_nul},
                {"SELECT korin_matches(?, ?, ?, 1)", {cipher, known_plain, key}, holds_nul},
            };
            for (const auto &call : calls) {
                const Outcome outcome = run(call.sql, call.parameters);
                EXPECT_EQ(outcome.error.value_or("no error"), call.message) << call.sql;
            }
            for (const char *sql :
                 {"SELECT korin_try_decrypt(?1, ?2)", "SELECT korin_try_decrypt(?1, ?2, 1)",
                  "SELECT korin_try_decrypt_blob(?1, ?2)",
                  "SELECT korin_try_matches(?1, ?3, ?2)"}) {
                EXPECT_EQ(value(sql, {cipher, key, known_plain}), std::nullopt) << sql;
            }
        }
    }
}

// korin_decrypt reads a strict cipher text once, checking it as it decodes;
// korin_matches checks it first. Both must refuse or accept every text alike,
// in the same words: a fault at each place of a text long enough for every
// vector step, each cut of it, line ends and NUL bytes, under a good and a
// short key.
TEST_F(SqliteExtension, DecryptRefusesEachTextAsTheCheckBeforeMatchesDoes) {
    const std::string plain(100, 'q');
    const Value made = value("SELECT korin_encrypt(?, ?)", {plain, key});
    ASSERT_TRUE(made);
    const std::string cipher = *made;
    const std::string_view non_digits = std::string_view("g \0\n\r+x\xc3\t", 9);
    std::vector<std::string> texts;
    for (std::size_t place = 0; place < cipher.size(); ++place) {
        std::string bad = cipher;
        bad[place] = non_digits[place % non_digits.size()];
        texts.push_back(place % 3 == 0 ? " " + bad + "\n" : bad);
    }
    for (std::size_t length = 0; length <= cipher.size(); length += 7) {
        texts.push_back(cipher.substr(0, length));
    }
    for (const std::string &end : {"\n"s, "\r\n"s, "\n\n"s, " \0"s, "\0"s}) {
        texts.push_back(cipher + end);
        texts.push_back(end + cipher);
    }
    texts.push_back(" \t" + cipher + "  ");
    for (const std::string &text : texts) {
        for (const char *key_text : {key, "four"}) {
            SCOPED_TRACE(testing::Message() << '"' << text << "\" under \"" << key_text << '"');
            const Parameter cipher_parameter = Blob{text};
            const Outcome decrypted =
                run("SELECT korin_decrypt(?, ?)", {cipher_parameter, key_text});
            const Outcome matched =
                run("SELECT korin_matches(?, ?, ?)", {cipher_parameter, plain, key_text});
            EXPECT_EQ(decrypted.error.value_or("no error"), matched.error.value_or("no error"));
            if (!decrypted.error) {
                EXPECT_EQ(decrypted.value(), plain);
            }
            EXPECT_EQ(value("SELECT korin_try_decrypt(?, ?)", {cipher_parameter, key_text}),
                      decrypted.error ? Value() : Value(plain));
        }
    }
}

// The lenient form gives the text to the library, which reads each field by
// its rules: what strict refuses may decrypt, or fail as the library says.
TEST_F(SqliteExtension, LenientFormDecodesByTheLibrarysFieldRules) {
    const struct {
        const char *sql;
        std::vector<Parameter> parameters;
        Value expected;
    } cases[] = {
        {"SELECT korin_decrypt(?, ?, 1)", {lenient_cipher, key}, known_plain},
        {"SELECT korin_decrypt(?, ?, 'yes' IS NOT NULL)", {lenient_cipher, key}, known_plain},
        {"SELECT korin_try_decrypt(?, ?, 1)", {lenient_cipher, key}, known_plain},
        {"SELECT korin_matches(?, ?, ?, 1)", {lenient_cipher, "GRüßE AUS KöLN", key}, "1"},
        {"SELECT korin_matches(?, ?, ?, 1)", {lenient_cipher, "other", key}, "0"},
        {"SELECT korin_try_decrypt(?, ?, 1)", {"01", key}, std::nullopt},
        // A false flag is the strict form; a NULL one, like any NULL, gives NULL.
        {"SELECT korin_try_decrypt(?, ?, 0)", {lenient_cipher, key}, std::nullopt},
        {"SELECT korin_decrypt(?, ?, NULL)", {known_cipher, key}, std::nullopt},
        {"SELECT korin_matches(?, ?, ?, NULL)", {known_cipher, known_plain, key}, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(value(c.sql, c.parameters), c.expected) << c.sql;
    }
    const Outcome strict = run("SELECT korin_decrypt(?, ?, 0)", {lenient_cipher, key});
    EXPECT_EQ(strict.error.value_or("no error"),
              not_a_cipher_text("character 3 (byte 0x20) is not a hexadecimal digit"));
    const Outcome junk = run("SELECT korin_decrypt(?, ?, 1)", {"01", key});
    EXPECT_EQ(junk.error.value_or("no error"), checksum_mismatch);
}

// One bad row does not stop a query: korin_try_matches answers 1, 0, or NULL
// where korin_matches would fail.
TEST_F(SqliteExtension, TryMatchesGivesNullOnEveryFailure) {
    std::string damaged = known_cipher;
    damaged[7] = damaged[7] == 'f' ? 'e' : 'f';
    const struct {
        std::vector<Parameter> parameters;
        Value expected;
    } cases[] = {
        {{known_cipher, known_plain, key}, "1"},
        {{known_cipher, "GRüßE AUS KöLN", key}, "1"},
        {{known_cipher, "Grüße aus Köl", key}, "0"},
        {{known_cipher, Blob{known_plain}, Blob{key}}, "1"},
        {{known_cipher, known_plain, "another key"}, std::nullopt},
        {{known_cipher, known_plain, "four"}, std::nullopt},
        {{damaged, known_plain, key}, std::nullopt},
        {{damaged, "other", key}, std::nullopt},
        {{"0a1b2z", known_plain, key}, std::nullopt},
        {{lenient_cipher, known_plain, key}, std::nullopt},
        {{"", known_plain, key}, std::nullopt},
        {{known_cipher, Blob{"Grüße\0"s}, key}, std::nullopt},
        {{known_cipher, nullptr, key}, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(value("SELECT korin_try_matches(?, ?, ?)", c.parameters), c.expected);
    }
    const Outcome outcome =
        run("WITH stored(cipher) AS (VALUES (?1), ('junk'), (?2), (?1)) "
            "SELECT count(*), sum(korin_try_matches(cipher, ?3, ?4) IS NULL), "
            "sum(korin_try_matches(cipher, ?3, ?4)) FROM stored",
            {known_cipher, damaged, known_plain, key});
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(outcome.rows, (std::vector<std::vector<Value>>{{"4", "2", "2"}}));
}

// Plain texts in another code page come out as their bytes; keys given as
// BLOBs are used as their bytes.
TEST_F(SqliteExtension, DecryptsTheBytesOfALegacyCodePageAsABlob) {
    for (const CodePageCase &c : code_page_cases) {
        SCOPED_TRACE(c.cipher);
        for (const char *function : {"korin_decrypt_blob", "korin_try_decrypt_blob"}) {
            const std::string call = std::string(function) + "(?, ?)";
            const Outcome outcome = run("SELECT typeof(" + call + "), hex(" + call + ")",
                                        {c.cipher, Blob{c.key}, c.cipher, Blob{c.key}});
            ASSERT_FALSE(outcome.error) << *outcome.error;
            EXPECT_EQ(outcome.rows,
                      (std::vector<std::vector<Value>>{{"blob", std::string(c.plain_hex)}}));
        }
        EXPECT_EQ(value("SELECT hex(korin_decrypt(?, ?))", {c.cipher, Blob{c.key}}), c.plain_hex);
        // The key's UTF-8 bytes are another key.
        EXPECT_EQ(value("SELECT korin_try_decrypt_blob(?, ?)", {c.cipher, "Schlüssel"}),
                  std::nullopt);
    }
}

// A cipher text longer than the database's largest value is refused in the
// extension's words, before it is made; one of exactly that length is not.
TEST_F(SqliteExtension, RefusesACipherTextOverTheLengthLimit) {
    constexpr int limit = 1000;
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, limit);
    const std::size_t fits = (limit - (KORIN_SAFE_CIPHER_TEXT_SIZE(0) - 1)) / 2;
    const Value cipher = value("SELECT korin_encrypt(?, ?)", {std::string(fits, 'x'), key});
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), static_cast<std::size_t>(limit));
    const Outcome over = run("SELECT korin_encrypt(?, ?)", {std::string(fits + 1, 'x'), key});
    EXPECT_EQ(over.error.value_or("no error"), "text too long for a result");
}

TEST_F(SqliteExtension, NullArgumentsGiveNull) {
    const struct {
        const char *sql;
        int arguments;
    } functions[] = {
        {"SELECT korin_encrypt(?, ?)", 2},       {"SELECT korin_decrypt(?, ?)", 2},
        {"SELECT korin_try_decrypt(?, ?)", 2},   {"SELECT korin_matches(?, ?, ?)", 3},
        {"SELECT korin_decrypt(?, ?, ?)", 3},    {"SELECT korin_try_decrypt(?, ?, ?)", 3},
        {"SELECT korin_matches(?, ?, ?, ?)", 4}, {"SELECT korin_try_matches(?, ?, ?)", 3},
        {"SELECT korin_decrypt_blob(?, ?)", 2},  {"SELECT korin_try_decrypt_blob(?, ?)", 2}};
    for (const auto &function : functions) {
        for (int null_at = 0; null_at < function.arguments; ++null_at) {
            std::vector<Parameter> parameters(static_cast<std::size_t>(function.arguments),
                                              std::string(known_cipher));
            parameters[static_cast<std::size_t>(null_at)] = nullptr;
            EXPECT_EQ(value(function.sql, parameters), std::nullopt)
                << function.sql << " with NULL argument " << null_at + 1;
        }
    }
}

TEST_F(SqliteExtension, FiftyThousandRowsInOneStatement) {
    const Outcome outcome = run(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000), "
        "rows AS (SELECT 'Zeile ' || i || ' — ü' AS plain, korin_encrypt('Zeile ' || i || ' — ü', "
        "?1) AS cipher FROM n) "
        "SELECT count(*), sum(korin_decrypt(cipher, ?1) = plain), "
        "sum(korin_matches(cipher, upper(plain), ?1)), count(korin_try_decrypt(cipher, ?2)) "
        "FROM rows",
        {key, off_by_one_key});
    ASSERT_FALSE(outcome.error) << *outcome.error;
    ASSERT_EQ(outcome.rows.size(), 1u);
    // upper() changes only ASCII letters, which matching ignores; under the
    // off-by-one key no cipher text decrypts.
    EXPECT_EQ(outcome.rows[0], (std::vector<Value>{"50000", "50000", "50000", "0"}));
}

// Deterministic functions may stand in an index expression, innocuous ones in
// a view with trusted_schema off; encryption, which reads the clock, may not.
TEST_F(SqliteExtension, OnlyEncryptionIsNonDeterministic) {
    ASSERT_FALSE(run("CREATE TABLE stored(cipher TEXT)").error);
    for (const char *function :
         {"korin_decrypt(cipher, 'a key of some length')",
          "korin_try_decrypt(cipher, 'a key of some length')",
          "korin_matches(cipher, 'x', 'a key of some length')",
          "korin_decrypt(cipher, 'a key of some length', 1)",
          "korin_matches(cipher, 'x', 'a key of some length', 1)",
          "korin_try_matches(cipher, 'x', 'a key of some length')",
          "korin_decrypt_blob(cipher, 'a key of some length')",
          "korin_try_decrypt_blob(cipher, 'a key of some length')", "korin_version()"}) {
        EXPECT_EQ(run(std::string("CREATE INDEX by_value ON stored(") + function + ")").error,
                  std::nullopt)
            << function;
        run("DROP INDEX IF EXISTS by_value");
    }
    EXPECT_EQ(
        run("CREATE INDEX by_value ON stored(korin_encrypt(cipher, 'a key of some length'))").error,
        "non-deterministic functions prohibited in index expressions");

    ASSERT_FALSE(run("PRAGMA trusted_schema = OFF").error);
    ASSERT_FALSE(run("INSERT INTO stored VALUES (?)", {known_cipher}).error);
    ASSERT_FALSE(
        run("CREATE VIEW readable AS SELECT korin_try_decrypt(cipher, 'a key of some length') "
            "AS plain FROM stored")
            .error);
    EXPECT_EQ(value("SELECT plain FROM readable"), known_plain);
    ASSERT_FALSE(run("CREATE VIEW sealed AS SELECT korin_encrypt(cipher, 'a key of some length') "
                     "FROM stored")
                     .error);
    EXPECT_EQ(run("SELECT * FROM sealed").error, "unsafe use of korin_encrypt()");
}

}  // namespace
