#include "console/shown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "support/stream_capture.h"

namespace {

struct Row {
    std::string text;
    std::string shown;
};

// Every control character is escaped, the text quoted whole; a text without
// one is shown byte for byte, quotes, backslashes, dollars and bytes above
// 127 included. The controls are C0 and DEL; the bytes 0x80-0x9F outside a
// valid UTF-8 sequence; and the UTF-8 forms of the C1 controls and of the
// bidirectional embeddings, overrides and isolates, each of their bytes
// escaped. Valid UTF-8 of any other character stays as it is.
const Row kRows[] = {
    {"", ""},
    {"/srv/fd/event.fd", "/srv/fd/event.fd"},
    {"it's $'a' \\n 100%s", "it's $'a' \\n 100%s"},
    {"\xff\xfelatin\xe9\xa0", "\xff\xfelatin\xe9\xa0"},
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0"},
    // U+2029 and U+202F beside the bidirectional controls, U+2065 and U+206A
    // beside the isolates: no controls.
    {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
     "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    // Bytes 0x80-0x9F on their own: CSI (0x9B) to an 8-bit terminal.
    {"\x9b"
     "2J",
     "$'\\x9B2J'"},
    {"\xff\xfe\x80latin\xe9", "$'\xff\xfe\\x80latin\xe9'"},
    {"\x80\x9f\xa0\xbf", "$'\\x80\\x9F\xa0\xbf'"},
    // Outside a valid sequence: cut short, overlong, a surrogate.
    {"\xe2\x80", "$'\xe2\\x80'"},
    {"\xc0\x9b", "$'\xc0\\x9B'"},
    {"\xe0\x80\x9b", "$'\xe0\\x80\\x9B'"},
    {"\xed\xa0\x80", "$'\xed\xa0\\x80'"},
    // The C1 controls in UTF-8, U+0080 to U+009F.
    {"\xc2\x9b"
     "31m",
     "$'\\xC2\\x9B31m'"},
    {"\xc2\x80|\xc2\x9f", "$'\\xC2\\x80|\\xC2\\x9F'"},
    // The bidirectional controls U+202A-U+202E and U+2066-U+2069.
    {"a\xe2\x80\xae"
     "b",
     "$'a\\xE2\\x80\\xAEb'"},
    {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
     "$'\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD'"},
    {"evil\xe2\x81\xa6"
     "dj.\xe2\x81\xa9"
     "fd",
     "$'evil\\xE2\\x81\\xA6dj.\\xE2\\x81\\xA9fd'"},
    {"\xe2\x81\xa7\xe2\x81\xa8", "$'\\xE2\\x81\\xA7\\xE2\\x81\\xA8'"},
    // Valid UTF-8 of other characters stays as it is inside the quotes.
    {"caf\xc3\xa9\n\xe2\x80\xae", "$'caf\xc3\xa9\\n\\xE2\\x80\\xAE'"},
    {"n1\nchanging @-event", "$'n1\\nchanging @-event'"},
    {"\n", "$'\\n'"},
    {"a\tb", "$'a\\tb'"},
    {"\x1b]0;owned\x07\x1b[2J", "$'\\x1B]0;owned\\x07\\x1B[2J'"},
    {"cr\rdel\x7f", "$'cr\\x0Ddel\\x7F'"},
    {"\x01\x1f", "$'\\x01\\x1F'"},
    {"it's\n\\", "$'it\\'s\\n\\\\'"},
    {"\xe9\n\x80", "$'\xe9\\n\\x80'"},
    {"x\x1b"
     "1F",
     "$'x\\x1B1F'"},
};

TEST(Shown, ControlCharactersQuoteTheWholeText) {
    for (const Row& row : kRows) {
        EXPECT_EQ(QuoteText(row.text.c_str(), nullptr), row.shown.size()) << row.shown;
        std::string out(row.shown.size() + 1, '#');
        EXPECT_EQ(QuoteText(row.text.c_str(), &out[0]), row.shown.size());
        EXPECT_EQ(out, row.shown + '\0');
        Shown shown(row.text.c_str());
        EXPECT_EQ(shown.c_str(), row.shown);
    }
}

// A text that needs no quoting is not copied; at most four bytes stand for
// one, plus the quotes.
TEST(Shown, PlainTextIsTheTextItselfAndQuotedTextIsBounded) {
    const char* plain = "/srv/fd/event.fd";
    EXPECT_EQ(Shown(plain).c_str(), plain);
    EXPECT_STREQ(Shown(nullptr).c_str(), "");
    EXPECT_EQ(QuoteText(nullptr, nullptr), 0u);
    const std::string worst(4095, '\x1b');
    EXPECT_EQ(QuoteText(worst.c_str(), nullptr), 4 * worst.size() + 3);
}

// The test for a control reads the text a word of eight bytes at a time: a
// control is found wherever it stands in a text of any length (at its start,
// its end, inside a word and across two), and a text without one is its own
// shown form, whatever its length, with the first and the last printable
// character, or a character of UTF-8 or a byte above 0x9F, anywhere. Every
// text lies in a block of its own exact size, so that a read past its end
// would show in a sanitizer build.
TEST(Shown, AControlIsFoundWhereverItStands) {
    struct Piece {
        std::string bytes;
        std::string shown;  // inside the quotes, for a control
        bool control;
    };
    const Piece pieces[] = {
        {"\x01", "\\x01", true},
        {"\x1f", "\\x1F", true},
        {"\x7f", "\\x7F", true},
        {"\n", "\\n", true},
        {"\x80", "\\x80", true},
        {"\x9f", "\\x9F", true},
        {"\xc2\x9b", "\\xC2\\x9B", true},
        {"\xe2\x80\xae", "\\xE2\\x80\\xAE", true},
        {" ", " ", false},
        {"~", "~", false},
        {"\xc3\xa9", "", false},
        {"\xa0", "", false},
        {"\xff", "", false},
    };
    for (size_t len = 0; len <= 40; ++len) {
        for (size_t at = 0; at <= len; ++at) {
            for (const Piece& piece : pieces) {
                const std::string before(at, 'a');
                const std::string after(len - at, 'z');
                const std::string text = before + piece.bytes + after;
                const std::string shown =
                    piece.control ? "$'" + before + piece.shown + after + "'" : text;
                std::unique_ptr<char[]> exact(new char[text.size() + 1]);
                std::memcpy(exact.get(), text.c_str(), text.size() + 1);
                ASSERT_EQ(Shown(exact.get()).c_str(), shown) << len << " " << at;
            }
        }
        std::string plain;
        for (size_t i = 0; i < len; ++i) plain += static_cast<char>(0x20 + (i * 7) % 0x5F);
        std::unique_ptr<char[]> exact(new char[plain.size() + 1]);
        std::memcpy(exact.get(), plain.c_str(), plain.size() + 1);
        EXPECT_EQ(Shown(exact.get()).c_str(), exact.get()) << len;
    }
}

TEST(Shown, PutShownWritesTheSameForm) {
    for (const Row& row : kRows) {
        StreamCapture capture({stderr});
        PutShown(row.text.c_str(), stderr);
        EXPECT_EQ(capture.Text(), row.shown);
    }
}

}  // namespace
