// Texts between UTF-8 and UTF-16, and the names the wide system calls get:
// the rules of the Win32 half's boundary, tested on every platform.
#include "platform/wide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cmdline.h"

namespace {

// The UTF-16 units of a text, for messages.
std::string Units(const std::u16string& s) {
    std::string out;
    char hex[8];
    for (char16_t u : s) {
        std::snprintf(hex, sizeof hex, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(u));
        out += hex;
    }
    return out;
}

std::u16string Wide(const std::string& utf8) {
    std::u16string out;
    EXPECT_TRUE(dos::utf8_to_utf16(utf8.data(), utf8.size(), &out)) << utf8;
    return out;
}

std::string Narrow(const std::u16string& s) {
    return dos::utf16_to_utf8(s.data(), s.size());
}

// Both directions for every kind of character: ASCII, two, three and four
// bytes (a surrogate pair in UTF-16).
TEST(Utf16, RoundTrip) {
    struct Row {
        std::string utf8;
        std::u16string utf16;
    };
    const Row rows[] = {
        {"", u""},
        {"abc.fd", u"abc.fd"},
        {"\xD0\x9A\xD0\xB8\xD1\x80.fd", u"\u041A\u0438\u0440.fd"},  // Кир.fd
        {"\xE6\xBC\xA2\xE5\xAD\x97.fd", u"\u6F22\u5B57.fd"},        // 漢字.fd
        {"\xF0\x9F\x98\x80.fd", u"\xD83D\xDE00.fd"},                // 😀.fd
        {"\xEF\xBF\xBD\xF4\x8F\xBF\xBF", u"\uFFFD\xDBFF\xDFFF"},    // U+FFFD, U+10FFFF
        {"C:\\x\\\xC3\xA9*?.fd", u"C:\\x\\\u00E9*?.fd"},            // wild cards stay
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Units(Wide(row.utf8)), Units(row.utf16)) << row.utf8;
        EXPECT_EQ(Narrow(row.utf16), row.utf8);
    }
}

// Nothing but UTF-8 converts: a text that is not is refused whole, never
// cut or patched into another name.
TEST(Utf16, StrictDecodingRefusesWhatIsNotUtf8) {
    const std::string bad[] = {
        "\x80",              // a stray continuation byte
        "a\xC3",             // a cut sequence
        "\xE6\xBC",          // cut after two of three bytes
        "\xC0\xAF",          // an overlong '/'
        "\xE0\x80\xAF",      // another overlong '/'
        "\xF0\x80\x80\xAF",  // and another
        "\xED\xA0\x80",      // a surrogate's code (U+D800)
        "\xED\xBF\xBF",      // U+DFFF
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "\xFF",
        "ok\xE9.fd",  // Latin-1, not UTF-8
    };
    for (const std::string& text : bad) {
        std::u16string out;
        EXPECT_FALSE(dos::utf8_to_utf16(text.data(), text.size(), &out)) << text;
    }
}

// A lone surrogate has no UTF-8 form: it keeps the three bytes of its code,
// which the strict decoder refuses, and becomes no '?' or '*'.
TEST(Utf16, LoneSurrogatesStayApartAndAreNoWildCards) {
    struct Row {
        std::u16string utf16;
        std::string utf8;
    };
    const Row rows[] = {
        {u"\xD800.fd", "\xED\xA0\x80.fd"},
        {u"a\xDC00", "a\xED\xB0\x80"},
        {u"\xDBFF\xDBFF\xDFFF", "\xED\xAF\xBF\xF4\x8F\xBF\xBF"},  // lone, then a pair
        {u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},            // a pair the wrong way round
    };
    for (const Row& row : rows) {
        std::string narrow = Narrow(row.utf16);
        EXPECT_EQ(narrow, row.utf8) << Units(row.utf16);
        EXPECT_EQ(narrow.find_first_of("?*"), std::string::npos);
        std::u16string back;
        EXPECT_FALSE(dos::utf8_to_utf16(narrow.data(), narrow.size(), &back))
            << "it never reaches the system as some other name";
    }
}

// The console's decoding: every byte shows, an invalid one as U+FFFD; a
// sequence cut by the end of one write waits for the next.
TEST(Utf16, LenientDecodingForTheConsole) {
    struct Row {
        std::string text;
        bool atEnd;
        std::u16string shown;
        size_t used;
    };
    const Row rows[] = {
        {"ab", false, u"ab", 2},
        {"\xD0\x9A\xF0\x9F\x98\x80", false, u"\u041A\xD83D\xDE00", 6},
        {"a\x80z", false, u"a\uFFFDz", 3},
        {"\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD", 3},
        {"ok\xF0\x9F", false, u"ok", 2},  // the cut emoji waits
        {"ok\xF0\x9F", true, u"ok\uFFFD", 4},
        {"\xE6\xBC", false, u"", 0},
    };
    for (const Row& row : rows) {
        char16_t out[16];
        size_t made = 99;
        size_t used =
            dos::utf8_to_utf16_lenient(row.text.data(), row.text.size(), row.atEnd, out, 16, &made);
        EXPECT_EQ(used, row.used) << row.text;
        EXPECT_EQ(Units(std::u16string(out, made)), Units(row.shown)) << row.text;
    }
    // The room is never passed: a pair needs two units.
    char16_t out[3];
    size_t made = 0;
    EXPECT_EQ(dos::utf8_to_utf16_lenient("ab\xF0\x9F\x98\x80", 6, true, out, 3, &made), 2u);
    EXPECT_EQ(made, 2u);
}

// The long-path prefix: only an absolute name of 260 units or more gets it,
// with every separator a backslash; the rest go as they are.
TEST(SystemPath, LongAbsoluteNamesGetTheLongPathPrefix) {
    const std::string deep = std::string(300, 'd');
    const std::string kir = "\xD0\x9A\xD0\xB8\xD1\x80";  // three units, six bytes
    struct Row {
        std::string path;
        std::string system;  // in UTF-8
    };
    const Row rows[] = {
        {"C:\\work\\event.fd", "C:\\work\\event.fd"},
        {"C:\\" + deep + "\\ev*.fd", "\\\\?\\C:\\" + deep + "\\ev*.fd"},
        {"c:/" + deep + "/x.fd", "\\\\?\\c:\\" + deep + "\\x.fd"},
        {"\\\\server\\share\\" + deep, "\\\\?\\UNC\\server\\share\\" + deep},
        {"//server/share/" + deep, "\\\\?\\UNC\\server\\share\\" + deep},
        // Already in the system's own spaces.
        {"\\\\?\\C:\\" + deep, "\\\\?\\C:\\" + deep},
        {"\\\\.\\C:\\" + deep, "\\\\.\\C:\\" + deep},
        // Relative or drive-relative names are the system's to resolve.
        {deep + "\\x.fd", deep + "\\x.fd"},
        {"C:" + deep, "C:" + deep},
        {"\\" + deep, "\\" + deep},
    };
    for (const Row& row : rows) {
        std::u16string out;
        ASSERT_TRUE(dos::system_path(row.path.c_str(), &out));
        EXPECT_EQ(Narrow(out), row.system) << row.path.substr(0, 20);
    }
    // The limit counts UTF-16 units, not bytes: 253 units in 493 bytes.
    std::string below = "C:\\" + std::string(10, 'x');
    for (int i = 0; i < 80; ++i) below += kir;
    std::u16string out;
    ASSERT_TRUE(dos::system_path(below.c_str(), &out));
    ASSERT_LT(out.size(), dos::kShortPathLimit);
    EXPECT_EQ(Narrow(out), below) << "shorter than the limit in units, though longer in bytes";
    const std::string at = "C:\\" + std::string(dos::kShortPathLimit - 3, 'x');
    ASSERT_TRUE(dos::system_path(at.c_str(), &out));
    EXPECT_EQ(Narrow(out), "\\\\?\\" + at) << "260 units exactly";
    EXPECT_FALSE(dos::system_path("C:\\\xED\xA0\x80.fd", &out));
}

// A command line read in UTF-16: an argument that cannot be represented
// keeps its place and is never expanded; a typed wild card still is.
TEST(Utf16, CommandLineCharactersNeverBecomeWildCards) {
    const std::u16string line = u"prog 7 \xD800.fd \u041A\u0438\u0440.fd \"a b\"";
    std::vector<std::string> args =
        dos::expand_wildcards(dos::split_command_line(Narrow(line).c_str()));
    EXPECT_EQ(args, (std::vector<std::string>{"prog", "7", "\xED\xA0\x80.fd",
                                              "\xD0\x9A\xD0\xB8\xD1\x80.fd", "a b"}));
}

}  // namespace
