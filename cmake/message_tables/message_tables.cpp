// Writes the core's table of result messages (korin_safe_result_message) as the
// source of another language, so that a binding or an SQL extension states
// no message itself:
//     korin_message_tables LANGUAGE OUTPUT
// LANGUAGE is python, node (JSON), java, csharp, pascal or c. Each table has
// the message of success, the start of a message for an unexpected code, and
// one row per operation and code.
#include <cstdio>
#include <cstring>
#include <string>

#include <vector>

#include "korin_encrypt.hpp"
#include "korin_encrypt_safe.h"

namespace {

// A row is identified by op and code together. Only the pointer to the message is kept, so the
// core's text has to stay valid until a writer has printed it.
struct failure_message {
    korin::operation op;
    int code;
    const char *text;
};

// The core's messages, by operation and code.
const std::vector<failure_message> failure_messages = [] {
    // Asks the core for codes -64 to 200 under each operation and keeps those that have a message.
    // The rows come out ordered by operation and then by rising code. A failure code outside these
    // bounds would be missing from the generated tables, so adding one there means widening them.
    std::vector<failure_message> rows;
    // The loop counts through the KORIN_SAFE_ numbers and the cast below takes each as a
    // korin::operation, so the two sets of constants have to agree in value.
    for (int op = KORIN_SAFE_ENCRYPT; op <= KORIN_SAFE_DECRYPT_FILE; ++op) {
        for (int code = -64; code <= 200; ++code) {
            const char *text = korin_safe_result_message(op, code);
            // Code 0 is success, whose message the writers print apart from the rows; a null text
            // means the core has no message for this pair.
            if (code != 0 && text != nullptr) {
                rows.push_back({static_cast<korin::operation>(op), code, text});
            }
        }
    }
    return rows;
}();

// `text` as a string literal in double quotes, for every language but Pascal.
std::string quoted(const char *text) {
    // Escapes the quote and the backslash alone: a"b\c becomes "a\"b\\c". A line break would be
    // copied as it is, so a message has to be a single line. `text` must not be null, as the loop
    // reads it at once.
    std::string literal = "\"";
    for (const char *c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') literal += '\\';
        literal += *c;
    }
    return literal + '"';
}

// `text` as a Pascal literal: in single quotes, each quote doubled.
std::string pascal_quoted(const char *text) {
    // The text can't becomes 'can''t'. A backslash has no special meaning in a Pascal string, so
    // it is copied unchanged.
    std::string literal = "'";
    for (const char *c = text; *c; ++c) {
        if (*c == '\'') literal += '\'';
        literal += *c;
    }
    return literal + '\'';
}

const char *operation_name(const failure_message &row) {
    return korin::detail::operation_name(row.op);
}

// Goes into a comment of every output but the JSON. It has to stay on one line and hold neither a
// closing brace, which would end the Pascal comment, nor a star followed by a slash, which would
// end the C one.
constexpr char generated[] =
    "Written by the build from the core's table (src/messages); edit that table.";

// Python and Node output is grouped in this order. An operation absent here would lose its rows
// there without an error, while the other writers take the rows straight from failure_messages.
constexpr korin::operation operations[] = {
    korin::operation::encrypt, korin::operation::decrypt, korin::operation::compare,
    korin::operation::encrypt_file, korin::operation::decrypt_file};

// The result is a dictionary of dictionaries, read as MESSAGES[operation][code]. Each operation
// goes through all the rows again and picks its own; one without rows gets an empty dictionary.
void write_python(std::FILE *out) {
    std::fprintf(out, "# %s\n", generated);
    std::fprintf(out, "DONE = %s\n", quoted(korin_safe_result_message(0, 0)).c_str());
    std::fprintf(out, "UNEXPECTED = %s\n", quoted(korin::detail::unexpected_code).c_str());
    std::fprintf(out, "# By operation, then code.\nMESSAGES = {\n");
    for (korin::operation op : operations) {
        std::fprintf(out, "    %s: {\n", quoted(korin::detail::operation_name(op)).c_str());
        for (const failure_message &row : failure_messages) {
            if (row.op == op)
                std::fprintf(out, "        %d: %s,\n", row.code, quoted(row.text).c_str());
        }
        std::fprintf(out, "    },\n");
    }
    std::fprintf(out, "}\n");
}

// JSON has no comments, so the note in `generated` is left out here.
void write_node(std::FILE *out) {
    std::fprintf(out, "{\n  \"done\": %s,\n  \"unexpected\": %s,\n  \"operations\": {",
                 quoted(korin_safe_result_message(0, 0)).c_str(),
                 quoted(korin::detail::unexpected_code).c_str());
    // JSON forbids a comma after the last member, so the separator is printed before each item: a
    // line break for the first, a comma and a line break from the second on.
    const char *separator = "\n";
    for (korin::operation op : operations) {
        std::fprintf(out, "%s    %s: {", separator,
                     quoted(korin::detail::operation_name(op)).c_str());
        // Starts afresh for each operation; otherwise the first row of the second operation would
        // begin with a comma.
        const char *row_separator = "\n";
        for (const failure_message &row : failure_messages) {
            if (row.op != op) continue;
            // JSON member names are strings, so code -3 is written as "-3" and has to be looked up
            // in that form.
            std::fprintf(out, "%s      \"%d\": %s", row_separator, row.code,
                         quoted(row.text).c_str());
            row_separator = ",\n";
        }
        std::fprintf(out, "\n    }");
        separator = ",\n";
    }
    std::fprintf(out, "\n  }\n}\n");
}

// Java and C#: a class of two constants, the rows, and a lookup over them.
void write_class(std::FILE *out, bool java) {
    std::fprintf(out, "// %s\n", generated);
    // Members stand one level deep in Java and two in C#, where the namespace adds a block. The
    // rows further down add four spaces to this, which gives 8 and 12.
    const char *indent = java ? "    " : "        ";
    const char *string = java ? "String" : "string";
    if (java) {
        std::fprintf(out, "package korin;\n\nfinal class KorinMessages {\n");
        std::fprintf(out, "    static final String DONE = %s;\n",
                     quoted(korin_safe_result_message(0, 0)).c_str());
        std::fprintf(out, "    static final String UNEXPECTED = %s;\n\n",
                     quoted(korin::detail::unexpected_code).c_str());
    } else {
        std::fprintf(out, "namespace Korin\n{\n    internal static class KorinMessages\n    {\n");
        std::fprintf(out, "        internal const string Done = %s;\n",
                     quoted(korin_safe_result_message(0, 0)).c_str());
        std::fprintf(out, "        internal const string Unexpected = %s;\n\n",
                     quoted(korin::detail::unexpected_code).c_str());
    }
    std::fprintf(out,
                 "%s// The message of `operation` for `code`; null where the table has none.\n",
                 indent);
    std::fprintf(out, "%s%s(%s operation, int code)%s", indent,
                 java ? "static String find" : "internal static string Find", string,
                 java ? " {\n" : "\n        {\n");
    if (java) {
        // Java needs equals here, since == on its strings compares references; the C# branch can
        // use ==, which compares the characters. Both lookups go through the rows in order and
        // return null after the last.
        std::fprintf(out,
                     "        for (Row row : ROWS) {\n"
                     "            if (row.code == code && row.operation.equals(operation)) "
                     "return row.text;\n        }\n        return null;\n    }\n\n");
        std::fprintf(out,
                     "    private static final class Row {\n"
                     "        final String operation;\n        final int code;\n"
                     "        final String text;\n\n"
                     "        Row(String operation, int code, String text) {\n"
                     "            this.operation = operation;\n            this.code = code;\n"
                     "            this.text = text;\n        }\n    }\n\n");
        std::fprintf(out, "    private static final Row[] ROWS = {\n");
    } else {
        std::fprintf(out,
                     "            foreach (Row row in Rows)\n"
                     "                if (row.Code == code && row.Operation == operation) "
                     "return row.Text;\n            return null;\n        }\n\n");
        std::fprintf(out,
                     "        struct Row\n        {\n"
                     "            internal readonly string Operation;\n"
                     "            internal readonly int Code;\n"
                     "            internal readonly string Text;\n\n"
                     "            internal Row(string operation, int code, string text)\n"
                     "            {\n                Operation = operation;\n"
                     "                Code = code;\n                Text = text;\n"
                     "            }\n        }\n\n");
        std::fprintf(out, "        static readonly Row[] Rows =\n        {\n");
    }
    // Java and C# share this row syntax, and both accept the comma after the last element.
    for (const failure_message &row : failure_messages) {
        std::fprintf(out, "%s    new Row(%s, %d, %s),\n", indent,
                     quoted(operation_name(row)).c_str(), row.code, quoted(row.text).c_str());
    }
    // Closes the array and the class, and for C# the namespace too. The chosen string is itself
    // the format, so a percent sign added to it would have to be doubled.
    std::fprintf(out, java ? "    };\n}\n" : "        };\n    }\n}\n");
}

void write_pascal(std::FILE *out) {
    std::fprintf(out, "{ %s }\n", generated);
    std::fprintf(out,
                 "type\n  TKorinMessageRow = record\n    Operation: string;\n"
                 "    Code: LongInt;\n    Text: string;\n  end;\n\n");
    std::fprintf(out, "const\n  KorinMessageDone = %s;\n  KorinMessageUnexpected = %s;\n",
                 pascal_quoted(korin_safe_result_message(0, 0)).c_str(),
                 pascal_quoted(korin::detail::unexpected_code).c_str());
    const std::size_t count = sizeof failure_messages / sizeof failure_messages[0];
    std::fprintf(out, "  KorinMessageRows: array[0..%zu] of TKorinMessageRow = (\n", count - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const failure_message &row = failure_messages[i];
        // Pascal allows no comma after the last element of an array constant, so here it separates
        // the rows instead of ending each one.
        std::fprintf(out, "    (Operation: %s; Code: %d; Text: %s)%s\n",
                     pascal_quoted(operation_name(row)).c_str(), row.code,
                     pascal_quoted(row.text).c_str(), i + 1 < count ? "," : "");
    }
    std::fprintf(out, "  );\n");
}

// The array is static and defined together with its struct, so each C source that includes the
// output gets its own copy. It has no end marker; a reader takes the length from sizeof.
void write_c(std::FILE *out) {
    std::fprintf(out, "/* %s */\n", generated);
    std::fprintf(out, "#define KORIN_MESSAGE_DONE %s\n",
                 quoted(korin_safe_result_message(0, 0)).c_str());
    std::fprintf(out, "#define KORIN_MESSAGE_UNEXPECTED %s\n",
                 quoted(korin::detail::unexpected_code).c_str());
    std::fprintf(out, "/* The codes of an argument refused before the library sees it. */\n");
    // These constants belong to the C++ namespace korin, which C cannot name, so their values are
    // written out as numbers.
    std::fprintf(out, "#define KORIN_EMBEDDED_NUL %d\n", korin::embedded_nul);
    std::fprintf(out, "#define KORIN_NUL_IN_PATH %d\n", korin::path_nul);
    std::fprintf(out, "#define KORIN_NOT_A_CIPHER_TEXT %d\n", korin::not_a_cipher_text);
    std::fprintf(out,
                 "static const struct korin_message_row {\n    const char *operation;\n"
                 "    int code;\n    const char *text;\n} korin_message_rows[] = {\n");
    for (const failure_message &row : failure_messages) {
        std::fprintf(out, "    {%s, %d, %s},\n", quoted(operation_name(row)).c_str(), row.code,
                     quoted(row.text).c_str());
    }
    std::fprintf(out, "};\n");
}

}  // namespace

// Exit status 2 stands for wrong arguments, 1 for an output file that could not be opened or
// closed, and 0 for success.
int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s python|node|java|csharp|pascal|c OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string language = argv[1];
    // Stays null when no name matches; the match is exact, so "Python" is refused. Lambdas without
    // captures convert to this pointer type, which lets write_class serve two languages.
    void (*write)(std::FILE *) = nullptr;
    if (language == "python") write = write_python;
    if (language == "node") write = write_node;
    if (language == "java") write = [](std::FILE *out) { write_class(out, true); };
    if (language == "csharp") write = [](std::FILE *out) { write_class(out, false); };
    if (language == "pascal") write = write_pascal;
    if (language == "c") write = write_c;
    // Tested before the file is opened, because mode "w" empties an existing file: a mistyped
    // language leaves the former output as it was.
    if (!write) {
        std::fprintf(stderr, "%s: no such language: %s\n", argv[0], argv[1]);
        return 2;
    }
    std::FILE *out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    write(out);
    // Output may still sit in the stream's buffer, so an error such as a full disk can first show
    // up at this call.
    if (std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
