#include "console/shown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/stream_capture.h"

namespace {

struct Row {
    std::string text;
    std::string shown;
};

// Every control character is escaped, the text quoted whole; a text without
// one is shown byte for byte, quotes, backslashes, dollars and bytes above
// 127 included.
const Row kRows[] = {
    {"", ""},
    {"/srv/fd/event.fd", "/srv/fd/event.fd"},
    {"it's $'a' \\n 100%s", "it's $'a' \\n 100%s"},
    {"\xff\xfe\x80latin\xe9", "\xff\xfe\x80latin\xe9"},
    {"n1\nchanging @-event", "$'n1\\nchanging @-event'"},
    {"\n", "$'\\n'"},
    {"a\tb", "$'a\\tb'"},
    {"\x1b]0;owned\x07\x1b[2J", "$'\\x1B]0;owned\\x07\\x1B[2J'"},
    {"cr\rdel\x7f", "$'cr\\x0Ddel\\x7F'"},
    {"\x01\x1f", "$'\\x01\\x1F'"},
    {"it's\n\\", "$'it\\'s\\n\\\\'"},
    {"\xe9\n\x80", "$'\xe9\\n\x80'"},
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

TEST(Shown, PutShownWritesTheSameForm) {
    for (const Row& row : kRows) {
        StreamCapture capture({stderr});
        PutShown(row.text.c_str(), stderr);
        EXPECT_EQ(capture.Text(), row.shown);
    }
}

}  // namespace
