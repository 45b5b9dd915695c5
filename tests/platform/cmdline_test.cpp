// The argument vector built from a raw command line: splitting by the C
// run-time library's rules and the expansion of unquoted wild cards.
#include "platform/cmdline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

// --- splitting -------------------------------------------------------------------

struct SplitRow {
    const char* line;
    Strings texts;
    // One entry for each text. It is true when a grouping quote appears anywhere in the word, even
    // around a part of it; an escaped, literal quote does not count.
    std::vector<bool> quoted;
};

const SplitRow kSplitRows[] = {
    {"", {}, {}},
    {" \t ", {}, {}},
    {"prog", {"prog"}, {false}},
    {"prog a b", {"prog", "a", "b"}, {false, false, false}},
    {"prog \t a\t\tb  ", {"prog", "a", "b"}, {false, false, false}},
    {"prog \"a b\" c", {"prog", "a b", "c"}, {false, true, false}},
    {"prog a\"b c\"d", {"prog", "ab cd"}, {false, true}},
    {"prog \"\"", {"prog", ""}, {false, true}},
    {"prog \"unended arg", {"prog", "unended arg"}, {false, true}},
    // Backslashes are literal unless a double quote follows them.
    {"prog a\\b\\\\c\\", {"prog", "a\\b\\\\c\\"}, {false, false}},
    // 2n + 1 backslashes and a quote: n backslashes and a literal quote.
    {"prog a\\\"b", {"prog", "a\"b"}, {false, false}},
    {"prog a\\\\\\\"b", {"prog", "a\\\"b"}, {false, false}},
    // 2n backslashes and a quote: n backslashes, and the quote groups.
    {"prog a\\\\\"b c\"", {"prog", "a\\b c"}, {false, true}},
    // Two quotes inside quotes: one literal quote, still inside.
    {"prog \"a\"\"b c\"", {"prog", "a\"b c"}, {false, true}},
    // The program name keeps its backslashes; quotes only group.
    {"\"C:\\Program Files\\t.exe\" x", {"C:\\Program Files\\t.exe", "x"}, {true, false}},
    {"C:\\TOOLS\\T.EXE\\\"x y", {"C:\\TOOLS\\T.EXE\\x y"}, {true}},
    {"prog \"*.fd\" ev\"*\".fd ev\\\"*",
     {"prog", "*.fd", "ev*.fd", "ev\"*"},
     {false, true, true, false}},
};

TEST(CmdSplit, Table) {
    for (const SplitRow& row : kSplitRows) {
        SCOPED_TRACE(row.line);
        std::vector<dos::CmdWord> words = dos::split_command_line(row.line);
        Strings texts;
        std::vector<bool> quoted;
        for (const dos::CmdWord& w : words) {
            texts.push_back(w.text);
            quoted.push_back(w.quoted);
        }
        EXPECT_EQ(texts, row.texts);
        EXPECT_EQ(quoted, row.quoted);
    }
}

// --- expansion through a canned directory ----------------------------------------

// A directory search that finds `entries` (in this order, "." and ".."
// among them) whatever the pattern, and notes what it was asked.
Strings entries;
// Index of the next entry to return. CannedFirst sets it back, so SetUp need not.
size_t cursor = 0;
Strings patterns;
unsigned lastAttrib = 0;
// Only its address is used: a non-null state marks a search as open.
int dummyState = 0;

// At the end it clears the state and fails with ENOENT. Each entry must fit the name field of the
// record.
int CannedNext(dos::FindData* rec) {
    if (cursor == entries.size()) {
        rec->state = nullptr;
        dos::set_error(ENOENT);
        return -1;
    }
    std::strcpy(rec->name, entries[cursor++].c_str());
    rec->state = &dummyState;
    return 0;
}

// Fetches the first entry through CannedNext, so an empty list already fails here.
int CannedFirst(const char* pattern, unsigned attrib, dos::FindData* rec) {
    patterns.push_back(pattern);
    lastAttrib = attrib;
    cursor = 0;
    return CannedNext(rec);
}

void CannedClose(dos::FindData* rec) {
    rec->state = nullptr;
}

class CmdExpand : public ::testing::Test {
  protected:
    // Sets the lists anew for each test, because they outlive the fixture. The entries are out of
    // order and mix upper and lower case to put the sorting to the test.
    void SetUp() override {
        dos::services.findfirst = CannedFirst;
        dos::services.findnext = CannedNext;
        dos::services.findclose = CannedClose;
        entries = {"ev2.fd", ".", "EV3.FD", "..", "ev10.fd", "ev1.fd", "_x.fd", "ev1.fd~"};
        patterns.clear();
    }

    static Strings Expand(const char* line) {
        return dos::expand_wildcards(dos::split_command_line(line));
    }

    ServiceGuard guard;
};

TEST_F(CmdExpand, NamesAreSortedInByteOrderAfterTheDirectoryPartAsWritten) {
    struct Row {
        const char* pattern;
        const char* prefix;
    };
    // The kept prefix ends at the last separator or colon before the first wild card. In
    // "sub\*\x.fd" that leaves "sub\", and in "d*r\x?" nothing, since the only separator comes
    // after the star.
    const Row rows[] = {
        {"ev*", ""},
        {"C:\\WORK\\ev*", "C:\\WORK\\"},
        {"c:/work/e?*", "c:/work/"},
        {"C:ev*", "C:"},
        {"a\\b/c*d", "a\\b/"},
        {"\\\\server\\share\\*.fd", "\\\\server\\share\\"},
        {"d*r\\x?", ""},
        {"sub\\*\\x.fd", "sub\\"},
    };
    // Byte order puts "E" before "_" and "_" before "e". "ev1.fd" precedes "ev10.fd" because a dot
    // sorts before "0", and "ev10.fd" precedes "ev2.fd" because no numbers are compared. The two
    // dot entries are dropped.
    const Strings sorted = {"EV3.FD", "_x.fd", "ev1.fd", "ev1.fd~", "ev10.fd", "ev2.fd"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        Strings expected = {"prog"};
        for (const std::string& name : sorted) expected.push_back(row.prefix + name);
        EXPECT_EQ(Expand((std::string("prog ") + row.pattern).c_str()), expected);
        EXPECT_EQ(patterns.back(), row.pattern) << "the search gets the pattern as written";
    }
    EXPECT_EQ(lastAttrib, unsigned{dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem |
                                   dos::kAttrDir | dos::kAttrArchive})
        << "files and directories alike";
}

TEST_F(CmdExpand, EachPatternTakesItsOwnPlace) {
    entries = {"b", "a"};
    // Only the directory part survives a match, so "-l*" turns into "a" and "b" without its "-l",
    // while "7:3?" keeps "7:".
    EXPECT_EQ(Expand("prog -l* 7:3? first x* last"),
              (Strings{"prog", "a", "b", "7:a", "7:b", "first", "a", "b", "last"}))
        << "options and the value are expanded too; a colon ends a directory part";
    EXPECT_EQ(patterns, (Strings{"-l*", "7:3?", "x*"}));
}

TEST_F(CmdExpand, QuotedOrPlainArgumentsAreNotSearched) {
    // Quotes around a single character protect the whole word, so ev"?".fd stays as it is, and so
    // does the star after an empty pair of quotes.
    EXPECT_EQ(Expand("*prog \"ev*.fd\" ev\"?\".fd \"\"* plain 7:30"),
              (Strings{"*prog", "ev*.fd", "ev?.fd", "*", "plain", "7:30"}));
    EXPECT_TRUE(patterns.empty()) << "the program name and quoted words are never searched";
}

TEST_F(CmdExpand, NoMatchLeavesThePatternAsWritten) {
    entries = {};
    EXPECT_EQ(Expand("prog C:\\x\\zz*.fd"), (Strings{"prog", "C:\\x\\zz*.fd"}));
    // The search itself succeeds here, but once the dot entries are dropped nothing is left, which
    // counts as no match.
    entries = {".", ".."};
    EXPECT_EQ(Expand("prog *"), (Strings{"prog", "*"})) << "\".\" and \"..\" never count";
}

TEST_F(CmdExpand, BuildArgsMakesOneBlock) {
    entries = {"ev2.fd", "ev1.fd"};
    // A value that no command line yields, so a count that was not stored would be noticed.
    int argc = -1;
    char** argv = dos::build_args("prog -q 7 \"my file\" ev*.fd", &argc);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(argc, 6);
    const char* expected[] = {"prog", "-q", "7", "my file", "ev1.fd", "ev2.fd"};
    for (int i = 0; i < argc; ++i) EXPECT_STREQ(argv[i], expected[i]) << i;
    EXPECT_EQ(argv[argc], nullptr);
    // The pointers and the texts share one block, so this single release frees them all.
    dos::release(argv);

    // An empty line still gives a block holding just the closing null pointer, and the caller has
    // to release it as usual.
    argv = dos::build_args("", &argc);
    ASSERT_NE(argv, nullptr);
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(argv[0], nullptr);
    dos::release(argv);
}

// --- expansion on a real directory -------------------------------------------------

TEST(CmdExpandFiles, RealDirectory) {
    TempDir dir;
    for (const char* name : {"ev2.fd", "ev1.fd", "evA.fd", "other.fd", "ev1.txt"}) {
        dir.Write(name, "");
    }
    // A directory whose name matches is listed among the files.
    std::filesystem::create_directory(dir.path() / "evdir.fd");
    std::string prefix = dir.path().string() + "/";
    // Uses the pattern three ways: open, quoted and without a match; the last two must come back
    // as written. The temporary path stands unquoted in the line, so it must not contain blanks or
    // wild cards.
    std::string line = "prog 7 " + prefix + "ev*.fd \"" + prefix + "ev*.fd\" " + prefix + "zz*";
    Strings expected = {"prog", "7"};
    for (const char* name : {"ev1.fd", "ev2.fd", "evA.fd", "evdir.fd"}) {
        expected.push_back(prefix + name);
    }
    expected.push_back(prefix + "ev*.fd");
    expected.push_back(prefix + "zz*");
    EXPECT_EQ(dos::expand_wildcards(dos::split_command_line(line.c_str())), expected);
}

}  // namespace
