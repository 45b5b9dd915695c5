// The argument vector built from a raw command line: splitting by the C
// run-time library's rules and the expansion of unquoted wild cards.
#include "platform/cmdline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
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

// A directory search that answers a pattern from `tree` where that names it
// (each entry with its attributes), and with the files `entries` (in this
// order, "." and ".." among them) for any other pattern; it notes what it
// was asked.
struct Entry {
    std::string name;
    unsigned attrib;
};
std::map<std::string, std::vector<Entry>> tree;
Strings entries;
std::vector<Entry> answer;
// Index of the next entry to return. CannedFirst sets it back, so SetUp need not.
size_t cursor = 0;
Strings patterns;
unsigned lastAttrib = 0;
// Only its address is used: a non-null state marks a search as open.
int dummyState = 0;

int CannedNext(dos::FindData* rec) {
    if (cursor == answer.size()) {
        rec->state = nullptr;
        dos::set_error(ENOENT);
        return -1;
    }
    std::strcpy(rec->name, answer[cursor].name.c_str());
    rec->attrib = static_cast<uint8_t>(answer[cursor].attrib);
    ++cursor;
    rec->state = &dummyState;
    return 0;
}

int CannedFirst(const char* pattern, unsigned attrib, dos::FindData* rec) {
    patterns.push_back(pattern);
    lastAttrib = attrib;
    cursor = 0;
    answer.clear();
    auto in = tree.find(pattern);
    if (in != tree.end()) {
        answer = in->second;
    } else {
        for (const std::string& name : entries) answer.push_back(Entry{name, dos::kAttrArchive});
    }
    return CannedNext(rec);
}

void CannedClose(dos::FindData* rec) {
    rec->state = nullptr;
}

class CmdExpand : public ::testing::Test {
  protected:
    void SetUp() override {
        dos::services.findfirst = CannedFirst;
        dos::services.findnext = CannedNext;
        dos::services.findclose = CannedClose;
        entries = {"ev2.fd", ".", "EV3.FD", "..", "ev10.fd", "ev1.fd", "_x.fd", "ev1.fd~"};
        tree.clear();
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
    const Row rows[] = {
        {"ev*", ""},
        {"C:\\WORK\\ev*", "C:\\WORK\\"},
        {"c:/work/e?*", "c:/work/"},
        {"C:ev*", "C:"},
        {"a\\b/c*d", "a\\b/"},
        {"\\\\server\\share\\*.fd", "\\\\server\\share\\"},
        {"\\\\?\\C:\\WORK\\ev*", "\\\\?\\C:\\WORK\\"},
        {"sub\\\\/ev*", "sub\\\\/"},
    };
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

// Node folders as a mailer keeps them: NODE1, NODE2, NODE10 and NODEЖ (a
// name outside the code page) hold an event file, NODE5 holds none, NODE3
// is a plain file named like a folder; the searches answer as the system's
// would.
class CmdExpandFolders : public CmdExpand {
  protected:
    void SetUp() override {
        CmdExpand::SetUp();
        entries = {};
        const unsigned dir = dos::kAttrDir;
        const unsigned file = dos::kAttrArchive;
        tree["C:\\FD\\NODE*"] = {{".", dir},      {"..", dir}, {"NODE2", dir},  {"NODE1", dir},
                                 {"NODE3", file}, {kZhe, dir}, {"NODE10", dir}, {"NODE5", dir}};
        tree["FD/NODE?"] = {{"NODE2", dir}, {"NODE1", dir}, {"NODE3", file}, {kZhe, dir}};
        tree["C:\\F?"] = {{"FD", dir}, {"FX", file}};
        for (const std::string& node : Strings{"NODE1", "NODE2", "NODE10", kZhe}) {
            tree["C:\\FD\\" + node + "\\EVENT.FD"] = {{"EVENT.FD", file}};
            tree["FD/" + node + "/EVENT.FD"] = {{"EVENT.FD", file}};
            tree["C:\\FD\\" + node + "\\*.FD"] = {{"EVENT.FD", file}};
        }
        tree["C:\\FD\\NODE2\\*.FD"].push_back({"A.FD", file});
        tree["C:\\FD\\NODE5\\*.FD"] = {{".", dir}, {"..", dir}};
    }
    static std::string Fd(const std::string& node, const char* rest = "") {
        return "C:\\FD\\" + node + rest;
    }

    const std::string kZhe = "NODE\xD0\x96";  // NODEЖ
};

// Every part of a name may hold wild cards: each is matched in every folder
// that the parts before it gave, folders alone before a separator, and the
// paths are sorted as whole paths ("NODE10\" before "NODE1\", since a
// digit comes before a backslash).
TEST_F(CmdExpandFolders, EveryMatchingFileInEveryMatchingFolder) {
    struct Row {
        std::string pattern;
        Strings paths;
    };
    const Row rows[] = {
        {"C:\\FD\\NODE*\\EVENT.FD",
         {Fd("NODE10", "\\EVENT.FD"), Fd("NODE1", "\\EVENT.FD"), Fd("NODE2", "\\EVENT.FD"),
          Fd(kZhe, "\\EVENT.FD")}},
        {"FD/NODE?/EVENT.FD",
         {"FD/NODE1/EVENT.FD", "FD/NODE2/EVENT.FD", "FD/" + kZhe + "/EVENT.FD"}},
        {"C:\\F?\\NODE*\\EVENT.FD",
         {Fd("NODE10", "\\EVENT.FD"), Fd("NODE1", "\\EVENT.FD"), Fd("NODE2", "\\EVENT.FD"),
          Fd(kZhe, "\\EVENT.FD")}},
        {"C:\\FD\\NODE*\\*.FD",
         {Fd("NODE10", "\\EVENT.FD"), Fd("NODE1", "\\EVENT.FD"), Fd("NODE2", "\\A.FD"),
          Fd("NODE2", "\\EVENT.FD"), Fd(kZhe, "\\EVENT.FD")}},
        // A separator after the last part: folders alone, and it stays.
        {"C:\\FD\\NODE*\\",
         {Fd("NODE10\\"), Fd("NODE1\\"), Fd("NODE2\\"), Fd("NODE5\\"), Fd(kZhe + "\\")}},
        // The last part matching: files and folders alike.
        {"C:\\FD\\NODE*",
         {Fd("NODE1"), Fd("NODE10"), Fd("NODE2"), Fd("NODE3"), Fd("NODE5"), Fd(kZhe)}},
        // No folder holds the file: the pattern as written.
        {"C:\\FD\\NODE*\\NONE.FD", {"C:\\FD\\NODE*\\NONE.FD"}},
        {"C:\\FD\\NODE*\\NONE*", {"C:\\FD\\NODE*\\NONE*"}},
        {"C:\\FD\\NODE3\\*.FD", {"C:\\FD\\NODE3\\*.FD"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        Strings expected = {"prog", "7"};
        expected.insert(expected.end(), row.paths.begin(), row.paths.end());
        expected.push_back("last");
        EXPECT_EQ(Expand(("prog 7 " + row.pattern + " last").c_str()), expected);
    }
}

// The plain file named like a folder is never searched in; the last part,
// after a wild card, is looked up once in each folder found.
TEST_F(CmdExpandFolders, APlainFileIsNoFolderAndTheLastPartIsLookedUp) {
    Expand("prog C:\\FD\\NODE*\\EVENT.FD");
    Strings expected = {"C:\\FD\\NODE*"};
    for (const std::string& node : Strings{"NODE2", "NODE1", kZhe, "NODE10", "NODE5"}) {
        expected.push_back(Fd(node, "\\EVENT.FD"));
    }
    EXPECT_EQ(patterns, expected);
}

// The long-path and device prefixes are no part of a name: a '?' there is
// no wild card, and a name without any other is not searched.
TEST_F(CmdExpandFolders, ThePrefixesAreNoPattern) {
    tree["\\\\?\\C:\\FD\\NODE*"] = {{"NODE1", dos::kAttrDir}};
    tree["\\\\?\\C:\\FD\\NODE1\\EVENT.FD"] = {{"EVENT.FD", dos::kAttrArchive}};
    EXPECT_EQ(Expand("prog \\\\?\\C:\\FD\\EVENT.FD \\\\.\\COM1 \\\\?\\C:\\FD\\NODE*\\EVENT.FD"),
              (Strings{"prog", "\\\\?\\C:\\FD\\EVENT.FD", "\\\\.\\COM1",
                       "\\\\?\\C:\\FD\\NODE1\\EVENT.FD"}));
    EXPECT_EQ(patterns, (Strings{"\\\\?\\C:\\FD\\NODE*", "\\\\?\\C:\\FD\\NODE1\\EVENT.FD"}));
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

// Folders found by this system's own search, a plain file named like one
// among them.
TEST(CmdExpandFiles, RealFolders) {
    TempDir dir;
    for (const char* node : {"NODE2", "NODE1", "NODE5"}) {
        std::filesystem::create_directory(dir.path() / node);
    }
    dir.Write("NODE1/ev.fd", "");
    dir.Write("NODE2/ev.fd", "");
    dir.Write("NODE3", "");
    const std::string prefix = dir.path().string() + "/";
    const std::string line =
        "prog " + prefix + "NODE?/ev.fd " + prefix + "NODE*/ " + prefix + "NODE*/none.fd";
    EXPECT_EQ(dos::expand_wildcards(dos::split_command_line(line.c_str())),
              (Strings{"prog", prefix + "NODE1/ev.fd", prefix + "NODE2/ev.fd", prefix + "NODE1/",
                       prefix + "NODE2/", prefix + "NODE5/", prefix + "NODE*/none.fd"}));
}

}  // namespace
