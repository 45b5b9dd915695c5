/*
 * Names files and directories through moPath and compares the texts, lengths, directory flag,
 * components and search results with tables of expected values. Naming resolves the text at once
 * through dos::services.fullpath, so a test puts its current directory, path style or replacement
 * service in place before it makes the object. Components and the search record come later, on
 * request, and a new name drops them. The first fixture works in a real temporary directory, while
 * the style tests fake the drives and spell out their separators. The services, the active style,
 * the process's current directory and the canned and recorded values are shared state, so the
 * tests must run one after another within a process.
 */
#include "path/moPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "path/fake_drives.h"
#include "platform/dos.h"
#include "platform/pathstyle.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Filled during static initialisation, so it holds the separator of the style active at start-up,
// and a style that FakeDrives activates later does not change it.
const std::string S(1, dos::sep());

// Runs each test in a fresh directory of its own and puts the old current
// directory back afterwards.
class PathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The old directory has to be read before the change; afterwards it could no longer be
        // found for TearDown.
        saved_ = fs::current_path();
        ASSERT_EQ(dos::chdir(tmp_.path().string().c_str()), 0);
        cwd_ = tmp_.path().string();
    }
    // TearDown runs before the fixture's members are destroyed, so the process has already left
    // the temporary directory when tmp_ goes.
    void TearDown() override { ASSERT_EQ(dos::chdir(saved_.string().c_str()), 0); }

    TempDir tmp_;
    fs::path saved_;
    std::string cwd_;  // the test's current directory, no trailing separator
};

// Checks what holds for a name in any state, resolved or not: both texts exist, the lengths match
// them, and a directory's full path ends with a separator. The ASSERT on fullLen comes before the
// index, since fullLen - 1 would wrap around for an empty path. A failing ASSERT leaves this
// helper but not the test that called it.
void ExpectConsistent(const moPath& p) {
    ASSERT_NE(p.given, nullptr);
    ASSERT_NE(p.full, nullptr);
    EXPECT_EQ(p.givenLen, std::strlen(p.given));
    EXPECT_EQ(p.fullLen, std::strlen(p.full));
    if (p.isDir) {
        ASSERT_GT(p.fullLen, 0u);
        EXPECT_TRUE(dos::is_sep(p.full[p.fullLen - 1])) << p.full;
    }
}

// Reads the fields directly, because asking through the getters would fill the very caches that
// must be empty.
void ExpectNoCaches(const moPath& p) {
    EXPECT_EQ(p.rootCache, nullptr);
    EXPECT_EQ(p.dirCache, nullptr);
    EXPECT_EQ(p.nameCache, nullptr);
    EXPECT_EQ(p.baseCache, nullptr);
    EXPECT_EQ(p.suffixCache, nullptr);
    EXPECT_EQ(p.find, nullptr);
}

// A resolution that hands back a fixed absolute path, whatever the text:
// the component scans are tested on exactly the full path they get.
std::string cannedFull;
// The path argument is ignored. The size test counts the terminating null, and a buffer that is
// too small fails as a resolution would, with a null result.
char* CannedFullpath(char* buf, const char*, size_t size) {
    if (cannedFull.size() + 1 > size) return nullptr;
    std::memcpy(buf, cannedFull.c_str(), cannedFull.size() + 1);
    return buf;
}

// Records what the naming step passes to the resolution.
std::vector<size_t> fullpathSizes;
std::vector<std::string> fullpathTexts;
// Forwards to services_default and not to dos::services, whose entry is this function while a test
// has it installed; going through that would recurse without end. The text is stored as a copy, so
// it can be compared after the call.
char* RecordingFullpath(char* buf, const char* path, size_t size) {
    fullpathSizes.push_back(size);
    fullpathTexts.push_back(path);
    return dos::services_default.fullpath(buf, path, size);
}

// Records the patterns of find-first.
std::vector<std::string> findPatterns;
// Notes just the start of a search; the steps that follow go through findnext and add no pattern.
int RecordingFindfirst(const char* pattern, unsigned attrib, dos::FindData* rec) {
    findPatterns.push_back(pattern);
    return dos::services_default.findfirst(pattern, attrib, rec);
}

// ---------------------------------------------------------------------------
// Naming

struct NamingCase {
    const char* text;  // relative to the test's directory unless absolute
    int flag;
    const char* full;  // expected, relative to the test's directory; null: resolution fails
    int isDir;
};

// Expected full path: "" for the empty text, "@" for the test directory
// itself, "@/x" for x inside it, "^" for its parent.
std::string Expand(const std::string& pattern, const std::string& cwd) {
    // With "/tmp/t" as cwd, "@/dir/" becomes "/tmp/t/dir/" and "^/" becomes "/tmp/". A pattern
    // with neither mark in front comes back unchanged, which the joining table uses for relative
    // texts such as "sub/X".
    if (pattern.empty()) return "";
    if (pattern[0] == '^') return fs::path(cwd).parent_path().string() + pattern.substr(1);
    if (pattern[0] == '@') return cwd + pattern.substr(1);
    return pattern;
}

TEST_F(PathTest, NamingTable) {
    const NamingCase cases[] = {
        {nullptr, 0, "", 0},
        {"", 0, "", 0},
        {"", 1, "", 0},  // the flag does not survive an empty text
        {nullptr, 1, "", 0},
        {"EVENT.FD", 0, "@/EVENT.FD", 0},
        {"EVENT.FD", 1, "@/EVENT.FD/", 1},  // the flag appends a separator
        {"dir/", 0, "@/dir/", 1},
        {"dir/", 1, "@/dir/", 1},  // no second separator
        {"dir/.", 0, "@/dir/", 1},
        {".", 0, "@/", 1},
        {"..", 0, "^/", 1},
#ifndef _WIN32
        // Windows drops the dots that end a name (WindowsStylePath below).
        {"NAME..", 0, "@/NAME../", 1},
        {"NAME.", 0, "@/NAME.", 0},
#endif
        {"sub/../EVENT.FD", 0, "@/EVENT.FD", 0},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        moPath p(c.text, c.flag);
        ExpectConsistent(p);
        // The given text is compared as written, with its own separators and dots, and a null text
        // must read as an empty one.
        EXPECT_STREQ(p.given, c.text ? c.text : "");
        std::string full = Expand(c.full, cwd_);
        // The table writes '/', so the conversion to the native separator comes after the
        // expansion and covers the inserted directory too.
        std::replace(full.begin(), full.end(), '/', dos::sep());
        EXPECT_EQ(p.full, full);
        EXPECT_EQ(p.isDir != 0, c.isDir != 0);
        if (p.isDir) {
            // For a directory the directory part is the full path itself, which leaves nothing for
            // the name and the base.
            EXPECT_STREQ(p.GetDir(), p.full);
            EXPECT_STREQ(p.GetName(), "");
            EXPECT_STREQ(p.GetBase(), "");
        }
    }
}

TEST_F(PathTest, UnnamedObjectHasEmptyComponents) {
    // Three ways to name nothing must end in the same state: empty texts that can still be read,
    // no directory flag even when kMoPathIsDir is passed, and a search that finds nothing.
    moPath objects[] = {moPath(), moPath(nullptr, kMoPathAsNamed), moPath("", kMoPathIsDir)};
    for (moPath& p : objects) {
        ExpectConsistent(p);
        EXPECT_STREQ(p.given, "");
        EXPECT_STREQ(p.full, "");
        EXPECT_EQ(p.givenLen, 0u);
        EXPECT_EQ(p.fullLen, 0u);
        EXPECT_EQ(p.isDir, 0);
        EXPECT_STREQ(p.GetRoot(), "");
        EXPECT_STREQ(p.GetDir(), "");
        EXPECT_STREQ(p.GetName(), "");
        EXPECT_STREQ(p.GetBase(), "");
        EXPECT_STREQ(p.GetSuffix('.'), "");
        EXPECT_EQ(p.FindFirst(0), nullptr);
    }
}

TEST_F(PathTest, BareRootIsADirectoryWithOneSeparator) {
    // The root already ends with its separator, so flag 1 must not add another: "/" stays "/" and
    // does not become "//".
    std::string root = fs::path(cwd_).root_path().string();
    for (int flag : {0, 1}) {
        moPath p(root.c_str(), flag);
        ExpectConsistent(p);
        EXPECT_EQ(p.full, root);
        EXPECT_EQ(p.isDir, 1);
    }
}

TEST_F(PathTest, ResolutionFailureKeepsTheTextOnly) {
    // A ".." directly below the root, such as "/..", leads above it. That counts as a failed
    // resolution and is not cut back to the root; the flag is lost with the full path, while the
    // given text stays for the caller to show.
    std::string above = fs::path(cwd_).root_path().string() + "..";
    for (int flag : {0, 1}) {
        moPath p(above.c_str(), flag);
        ExpectConsistent(p);
        EXPECT_EQ(p.given, above);
        EXPECT_EQ(p.givenLen, above.size());
        EXPECT_STREQ(p.full, "");
        EXPECT_EQ(p.fullLen, 0u);
        EXPECT_EQ(p.isDir, 0);
        EXPECT_STREQ(p.GetDir(), "");
        EXPECT_STREQ(p.GetName(), "");
        EXPECT_EQ(p.FindFirst(0), nullptr);
    }
}

// The full path is fixed when the object is named. A later change of directory leaves "before"
// where it was, although both objects were given the same text.
TEST_F(PathTest, ResolvesAgainstTheCurrentDirectoryAtNaming) {
    fs::create_directory("sub");
    moPath before("EVENT.FD", kMoPathAsNamed);
    ASSERT_EQ(dos::chdir("sub"), 0);
    moPath after("EVENT.FD", kMoPathAsNamed);
    EXPECT_EQ(before.full, cwd_ + S + "EVENT.FD");
    EXPECT_EQ(after.full, cwd_ + S + "sub" + S + "EVENT.FD");
}

// The work buffer holds the text plus room for what resolution adds, at
// least 260 bytes and at least the platform's longest path; it is used
// for the naming step only.
TEST_F(PathTest, WorkBufferSize) {
    const size_t floor = std::max<size_t>(260, dos::max_path());
    // The lengths sit on both sides of the point where the text starts to decide the size. With a
    // floor of 260, 227 + 33 is 260 and 228 + 33 is 261; with a higher floor, floor - 33 still
    // gives the floor and floor - 32 gives one byte more.
    const size_t lengths[] = {1, 227, 228, 300, floor - 33, floor - 32, floor + 100};
    for (size_t len : lengths) {
        SCOPED_TRACE(len);
        ServiceGuard guard;
        fullpathSizes.clear();
        fullpathTexts.clear();
        dos::services.fullpath = RecordingFullpath;
        std::string text(len, 'a');
        moPath p(text.c_str(), kMoPathAsNamed);
        // Naming resolves once, without a second try in a larger buffer, so the first size must
        // already be enough.
        ASSERT_EQ(fullpathSizes.size(), 1u);
        EXPECT_EQ(fullpathSizes[0], std::max(len + 33, floor));
        EXPECT_EQ(fullpathTexts[0], text);
    }
}

#ifndef _WIN32
TEST_F(PathTest, TextDeeperThan260CharactersResolves) {
    std::string text;
    while (text.size() < 300) text += "component/";
    // The loop stops at 300 characters and the name makes it 308. None of these directories is
    // created, so the resolution must work on the text without needing the path to exist.
    text += "EVENT.FD";
    moPath p(text.c_str(), kMoPathAsNamed);
    ExpectConsistent(p);
    EXPECT_EQ(p.full, cwd_ + "/" + text);
    EXPECT_STREQ(p.GetName(), "EVENT.FD");
}

// The reverse of the previous case: the text has 8 characters, so its own length asks for just 41
// bytes, and the room for the long current directory has to come from the platform's longest path.
TEST_F(PathTest, ShortTextInADeepDirectoryResolves) {
    std::string deep;
    while (deep.size() < 300) deep += "component/";
    fs::create_directories(deep);
    ASSERT_EQ(dos::chdir(deep.c_str()), 0);
    std::string here = fs::current_path().string();
    ASSERT_GT(here.size(), 300u);
    moPath p("EVENT.FD", kMoPathAsNamed);
    EXPECT_EQ(p.full, here + "/EVENT.FD");
    // CurDir hands over an array that the caller must free with delete[].
    char* cur = moPath::CurDir();
    EXPECT_EQ(std::string(cur), here + "/");
    delete[] cur;
}
#endif

// ---------------------------------------------------------------------------
// Components

struct ComponentCase {
    const char* full;
    // The drive with its colon, or a server name with its two leading separators; empty for a path
    // that starts at a plain root.
    const char* root;
    const char* dir;
    const char* name;
    // The name up to its last dot. A dot that starts the name does not cut it, so ".profile" is
    // its own base, and "ONE.TWO.TXT" loses just ".TXT".
    const char* base;
    // Taken from the last such character in the whole full path, not just in the name:
    // "/A.DIR/SUB/README" has no dot in its name and so gives ".DIR/SUB/README".
    const char* suffix;  // GetSuffix('.')
};

TEST(PathComponents, Table) {
    const ComponentCase cases[] = {
        {"/WORK/EVENT.FD", "", "/WORK/", "EVENT.FD", "EVENT", ".FD"},
        {"C:/WORK/EVENT.FD", "C:", "C:/WORK/", "EVENT.FD", "EVENT", ".FD"},
        {"//SERVER/SHARE/F.TXT", "//SERVER", "//SERVER/SHARE/", "F.TXT", "F", ".TXT"},
        {"/WORK/.profile", "", "/WORK/", ".profile", ".profile", ".profile"},
        {"/WORK/ONE.TWO.TXT", "", "/WORK/", "ONE.TWO.TXT", "ONE.TWO", ".TXT"},
        {"/WORK/NAME.", "", "/WORK/", "NAME.", "NAME", "."},
        {"/A.DIR/SUB/README", "", "/A.DIR/SUB/", "README", "README", ".DIR/SUB/README"},
        {"/WORK/README", "", "/WORK/", "README", "README", ""},
        {"/WORK/", "", "/WORK/", "", "", ""},
        {"/EVENT.FD", "", "/", "EVENT.FD", "EVENT", ".FD"},
        {"/", "", "/", "", "", ""},
    };
    for (const ComponentCase& c : cases) {
        SCOPED_TRACE(c.full);
        ServiceGuard guard;
        // The canned result must be set before the object is made, because the constructor
        // resolves. It lets the drive and server rows reach the scans unchanged on a system where
        // "C:/WORK" would otherwise be a relative text.
        cannedFull = c.full;
        dos::services.fullpath = CannedFullpath;
        moPath p(c.full, kMoPathAsNamed);
        ASSERT_STREQ(p.full, c.full);
        EXPECT_STREQ(p.GetRoot(), c.root);
        EXPECT_STREQ(p.GetDir(), c.dir);
        EXPECT_STREQ(p.GetName(), c.name);
        EXPECT_STREQ(p.GetBase(), c.base);
        EXPECT_STREQ(p.GetSuffix('.'), c.suffix);
    }
}

TEST(PathComponents, ComputedOnceUntilRenamed) {
    ServiceGuard guard;
    dos::services.fullpath = CannedFullpath;
    cannedFull = "/WORK/A.B-C";
    moPath p(cannedFull.c_str(), kMoPathAsNamed);
    ExpectNoCaches(p);
    const char* dir = p.GetDir();
    const char* suffix = p.GetSuffix('.');
    EXPECT_STREQ(suffix, ".B-C");
    // Compares addresses, not texts: the second call must return the stored component and not
    // build a new one.
    EXPECT_EQ(p.GetDir(), dir);
    // The first request's suffix stays, whatever character is asked for.
    EXPECT_EQ(p.GetSuffix('-'), suffix);
    EXPECT_STREQ(p.GetSuffix('-'), ".B-C");
    p.GetRoot();
    p.GetName();
    p.GetBase();

    // The same text is given again, yet the caches must go. The suffix is then searched afresh
    // with '-', so "-C" replaces the ".B-C" that the first request had fixed.
    p.SetName(cannedFull.c_str());
    ExpectNoCaches(p);
    EXPECT_STREQ(p.GetSuffix('-'), "-C");
}

// ---------------------------------------------------------------------------
// Joining

struct JoinCase {
    const char* dir;  // "@" stands for the test directory
    const char* name;
    const char* tail;  // only for the three-piece join
    bool threePiece;
    const char* given;  // expected; "@" as above
    const char* full;
    int isDir;
};

// A separator goes between a directory that is not empty and the name, unless the directory
// already ends with one. None goes before the tail, so "EVENT" and ".FD" become "EVENT.FD". Null
// pieces count as empty: "@", null and ".FD" give "@/.FD".
TEST_F(PathTest, JoiningTable) {
    const JoinCase cases[] = {
        {"@", "EVENT.FD", nullptr, false, "@/EVENT.FD", "@/EVENT.FD", 0},
        {"@/", "EVENT.FD", nullptr, false, "@/EVENT.FD", "@/EVENT.FD", 0},
        // The separator goes in before an empty name too.
        {"@", "", nullptr, false, "@/", "@/", 1},
        {"@", nullptr, nullptr, false, "@/", "@/", 1},
        {"@/", "", nullptr, false, "@/", "@/", 1},
        {"", "EVENT.FD", nullptr, false, "EVENT.FD", "@/EVENT.FD", 0},
        {nullptr, "EVENT.FD", nullptr, false, "EVENT.FD", "@/EVENT.FD", 0},
        {nullptr, nullptr, nullptr, false, "", "", 0},
        {"sub", "X", nullptr, false, "sub/X", "@/sub/X", 0},
        {"@", "EVENT", ".FD", true, "@/EVENT.FD", "@/EVENT.FD", 0},
        {"@/", "EVENT", ".FD", true, "@/EVENT.FD", "@/EVENT.FD", 0},
        {"@", nullptr, ".FD", true, "@/.FD", "@/.FD", 0},
        {"@", "EVENT", nullptr, true, "@/EVENT", "@/EVENT", 0},
        {"@", "", "", true, "@/", "@/", 1},
        {nullptr, nullptr, nullptr, true, "", "", 0},
    };
    for (const JoinCase& c : cases) {
        auto expand = [this](const char* pattern) {
            std::string text = Expand(pattern, cwd_);
            std::replace(text.begin(), text.end(), '/', dos::sep());
            return text;
        };
        std::string dir = c.dir ? expand(c.dir) : "";
        // Points into dir, which therefore has to stay alive until both objects are named. A null
        // directory is passed on as null, so that it is tested apart from an empty one.
        const char* dirArg = c.dir ? dir.c_str() : nullptr;
        std::string given = expand(c.given);
        std::string full = expand(c.full);
        SCOPED_TRACE(given);

        moPath built = c.threePiece ? moPath(dirArg, c.name, c.tail) : moPath(dirArg, c.name);
        // Starts as a flagged directory with a filled cache, so that a flag or component left over
        // from the old name would show up after SetDirName. Both ways of joining must give the
        // same result.
        moPath renamed("other", kMoPathIsDir);
        renamed.GetDir();
        if (c.threePiece)
            renamed.SetDirName(dirArg, c.name, c.tail);
        else
            renamed.SetDirName(dirArg, c.name);

        for (const moPath* p : {&built, &renamed}) {
            ExpectConsistent(*p);
            EXPECT_EQ(p->given, given);
            EXPECT_EQ(p->full, full);
            EXPECT_EQ(p->isDir != 0, c.isDir != 0);
        }
        ExpectNoCaches(renamed);
    }
}

TEST_F(PathTest, JoiningAfterADriveColon) {
    moPath p("C:", "X");
    // A drive colon takes no separator after it; where there are no drives
    // the colon is an ordinary character.
    std::string expected = dos::is_drive_sep(':') ? "C:X" : "C:" + S + "X";
    // Only the joined text is compared, since the full path of "C:X" depends on the current
    // directory of that drive.
    EXPECT_EQ(p.given, expected);
}

// ---------------------------------------------------------------------------
// Renaming with own texts, copies

// A name's two texts lie together, in the object's own room when they fit
// there and in a block of their own when they do not: names around that
// size, of a file and of a directory (whose full path gains a separator),
// are held whole, copied, assigned and given again from their own texts.
TEST_F(PathTest, NamesOfEverySizeAroundTheRoomOfTheTexts) {
    // The texts take 2 * n + (the directory's length) + 3 bytes.
    ASSERT_LT(cwd_.size(), 300u);
    // The name length at which both texts with their terminating nulls come to 320 bytes. For a
    // directory of 17 characters it is (320 - 20) / 2 = 150, and 2 * 150 + 17 + 3 is 320 again;
    // lengths 146 to 154 are tried. With the flag, the extra separator takes one byte more.
    const size_t around = (320 - (cwd_.size() + 3)) / 2;
    for (size_t n = around - 4; n <= around + 4; ++n) {
        for (int flag : {kMoPathAsNamed, kMoPathIsDir}) {
            SCOPED_TRACE(std::to_string(n) + (flag ? " directory" : " file"));
            const std::string text(n, 'n');
            const std::string full = cwd_ + S + text + (flag ? S : "");
            moPath p(text.c_str(), flag);
            ExpectConsistent(p);
            EXPECT_EQ(p.given, text);
            EXPECT_EQ(p.full, full);
            moPath copy(p);
            EXPECT_EQ(copy.given, text);
            EXPECT_EQ(copy.full, full);
            moPath assigned("other", kMoPathAsNamed);
            assigned = p;
            EXPECT_EQ(assigned.full, full);
            // The argument points into the texts that the call replaces, so it must be read before
            // they are overwritten or released. The flag is not kept either: the full path loses
            // the separator that kMoPathIsDir had added.
            p.SetName(p.given);
            EXPECT_EQ(p.full, cwd_ + S + text);
            p.SetName(p.full);
            EXPECT_EQ(p.given, cwd_ + S + text);
            EXPECT_EQ(p.full, cwd_ + S + text);
            ExpectConsistent(p);
        }
    }
}

TEST_F(PathTest, SetNameWithOwnTexts) {
    moPath p("EVENT.FD", kMoPathIsDir);
    p.SetName("EVENT.FD");
    EXPECT_EQ(p.isDir, 0);  // SetName clears the flag
    // The argument is the cached directory part, which the new name drops. Its trailing separator
    // alone makes the object a directory again, without a flag.
    p.SetName(p.GetDir());
    EXPECT_EQ(p.given, cwd_ + S);
    EXPECT_EQ(p.full, cwd_ + S);
    EXPECT_EQ(p.isDir, 1);
    p.SetName(p.given);
    EXPECT_EQ(p.full, cwd_ + S);

    moPath q("EVENT.FD", kMoPathAsNamed);
    // All three pieces belong to q itself and must be joined before its caches are cleared.
    // Directory, "EVENT" and ".FD" rebuild the path that q had.
    q.SetDirName(q.GetDir(), q.GetBase(), q.GetSuffix('.'));
    EXPECT_EQ(q.full, cwd_ + S + "EVENT.FD");
    q.SetDirName(q.GetDir(), q.GetName());
    EXPECT_EQ(q.full, cwd_ + S + "EVENT.FD");
    q.SetName(nullptr);
    EXPECT_STREQ(q.full, "");
    EXPECT_EQ(q.isDir, 0);
}

// Fills the caches and starts a search, so that a test can tell whether a later copy, assignment
// or rename keeps or drops them.
void Populate(moPath& p) {
    p.GetRoot();
    p.GetDir();
    p.GetName();
    p.GetBase();
    p.GetSuffix('.');
    p.FindFirst(0);
    // The record must exist even if nothing matches, as for "other", which no test creates as a
    // file.
    ASSERT_NE(p.find, nullptr);
}

void ExpectSameName(const moPath& a, const moPath& b) {
    EXPECT_STREQ(a.given, b.given);
    EXPECT_STREQ(a.full, b.full);
    // The texts must be equal but lie at different addresses, so that renaming or destroying one
    // object leaves the other's texts intact.
    EXPECT_NE(a.given, b.given);
    EXPECT_NE(a.full, b.full);
    EXPECT_EQ(a.givenLen, b.givenLen);
    EXPECT_EQ(a.fullLen, b.fullLen);
    EXPECT_EQ(a.isDir, b.isDir);
}

TEST_F(PathTest, CopyAndAssignmentTakeTheNameOnly) {
    tmp_.Write("EVENT.FD", "x");
    for (int flag : {0, 1}) {
        // One round takes a plain file and the other the current directory, so the directory flag
        // is carried over as well.
        moPath p(flag ? "." : "EVENT.FD", flag);
        Populate(p);

        moPath copy(p);
        ExpectSameName(copy, p);
        ExpectNoCaches(copy);

        moPath assigned("other", kMoPathAsNamed);
        // The target gets caches and a search of its own first; otherwise ExpectNoCaches would
        // prove nothing about the assignment.
        Populate(assigned);
        assigned = p;
        ExpectSameName(assigned, p);
        ExpectNoCaches(assigned);

        // The source keeps its caches and search.
        EXPECT_NE(p.dirCache, nullptr);
        EXPECT_NE(p.find, nullptr);
    }
}

TEST_F(PathTest, SelfAssignmentChangesNothing) {
    moPath p("EVENT.FD", kMoPathAsNamed);
    Populate(p);
    // An independent copy of the name, so the last check still has something to compare with if
    // the assignment damages p's own texts.
    const moPath before = p;
    char* given = p.given;
    char* dirCache = p.dirCache;
    dos::FindData* find = p.find;
    moPath& same = p;
    p = same;
    // Unlike assignment from another object, this one must keep the texts in place and drop
    // neither caches nor search, which the unchanged pointers show.
    EXPECT_EQ(p.given, given);
    EXPECT_EQ(p.dirCache, dirCache);
    EXPECT_EQ(p.find, find);
    EXPECT_STREQ(p.full, before.full);
}

// ---------------------------------------------------------------------------
// Current directory

TEST_F(PathTest, CurDirEndsWithOneSeparator) {
    char* here = moPath::CurDir();
    EXPECT_EQ(std::string(here), cwd_ + S);
    delete[] here;

    // The root comes back from the system with its separator, so adding one blindly would give
    // two.
    std::string root = fs::path(cwd_).root_path().string();
    ASSERT_EQ(dos::chdir(root.c_str()), 0);
    char* top = moPath::CurDir();
    EXPECT_EQ(std::string(top), root);
    delete[] top;
}

std::string cannedCwd;
std::vector<size_t> getcwdSizes;
char* CannedGetcwd(char* buf, size_t size) {
    getcwdSizes.push_back(size);
    std::memcpy(buf, cannedCwd.c_str(), cannedCwd.size() + 1);
    return buf;
}

// A separator at the end is replaced and not kept, so "C:/" becomes "C:" plus the native
// separator, whichever kind the system returned.
TEST(PathCurDir, TrailingSeparatorIsReplaced) {
    const struct {
        const char* cwd;
        std::string result;
    } cases[] = {
        {"/WORK", "/WORK" + S},
        {"/WORK/", "/WORK" + S},
        {"/", S},
        {"C:/", "C:" + S},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd);
        ServiceGuard guard;
        cannedCwd = c.cwd;
        getcwdSizes.clear();
        dos::services.getcwd = CannedGetcwd;
        char* dir = moPath::CurDir();
        EXPECT_EQ(std::string(dir), c.result);
        delete[] dir;
        // The sizes are cleared for each row, so this proves a single call per CurDir, whose first
        // buffer must already hold the longest path.
        ASSERT_EQ(getcwdSizes.size(), 1u);
        EXPECT_GE(getcwdSizes[0], std::max<size_t>(260, dos::max_path()));
    }
}

TEST(PathCurDir, UnreadableDirectoryGivesTheRelativeCurrentDirectory) {
    ServiceGuard guard;
    dos::services.getcwd = [](char*, size_t) -> char* {
        dos::set_error(ENOENT);
        return nullptr;
    };
    char* dir = moPath::CurDir();
    // A failed read still yields a usable relative directory in an array of its own, so callers
    // neither test for null nor free it differently.
    EXPECT_EQ(std::string(dir), "." + S);
    delete[] dir;
}

// ---------------------------------------------------------------------------
// Directory search

std::set<std::string> SearchAll(moPath& p, unsigned attrib) {
    std::set<std::string> names;
    for (const char* n = p.FindFirst(static_cast<uint16_t>(attrib)); n; n = p.FindNext())
        names.insert(n);
    return names;
}

TEST_F(PathTest, FindFirstOnADirectorySearchesEveryEntry) {
    tmp_.Write("A.TXT", "a");
    tmp_.Write("B", "b");
    ServiceGuard guard;
    findPatterns.clear();
    dos::services.findfirst = RecordingFindfirst;

    moPath dir(cwd_.c_str(), kMoPathIsDir);
    EXPECT_EQ(SearchAll(dir, 0), (std::set<std::string>{"A.TXT", "B"}));
    ASSERT_EQ(findPatterns.size(), 1u);
    // The full path of a directory already ends with its separator, so the pattern is just
    // appended. In the DOS manner "*.*" also matches "B", which has no dot.
    EXPECT_EQ(findPatterns[0], cwd_ + S + "*.*");
}

TEST_F(PathTest, FindFirstOnAFileSearchesItsOwnPath) {
    tmp_.Write("A.TXT", "a");
    tmp_.Write("B.TXT", "b");
    tmp_.Write("C.DAT", "c");
    ServiceGuard guard;
    findPatterns.clear();
    dos::services.findfirst = RecordingFindfirst;

    moPath file("A.TXT", kMoPathAsNamed);
    EXPECT_EQ(SearchAll(file, 0), (std::set<std::string>{"A.TXT"}));
    moPath wild("*.TXT", kMoPathAsNamed);
    EXPECT_EQ(SearchAll(wild, 0), (std::set<std::string>{"A.TXT", "B.TXT"}));
    moPath missing("NONE.TXT", kMoPathAsNamed);
    EXPECT_EQ(missing.FindFirst(0), nullptr);
    // After a search that found nothing, the next step must report the end as well.
    EXPECT_EQ(missing.FindNext(), nullptr);

    // A directory object without its flag is searched as a name.
    moPath plain(cwd_.c_str(), kMoPathAsNamed);
    plain.FindFirst(0);

    // One pattern for each FindFirst, in the order of the calls. The last has no "*.*", because
    // neither the flag nor the form of the text marks that object as a directory, although it
    // exists as one.
    const std::vector<std::string> expected = {cwd_ + S + "A.TXT", cwd_ + S + "*.TXT",
                                               cwd_ + S + "NONE.TXT", cwd_};
    EXPECT_EQ(findPatterns, expected);
}

TEST_F(PathTest, FindNextWithoutFindFirstFindsNothing) {
    tmp_.Write("A.TXT", "a");
    moPath dir(".", kMoPathAsNamed);
    EXPECT_EQ(dir.FindNext(), nullptr);
    // FindNext must not create a record by itself; only FindFirst begins a search.
    EXPECT_EQ(dir.find, nullptr);
}

TEST_F(PathTest, SearchRestartsAndEndsWithANewName) {
    tmp_.Write("A.TXT", "a");
    tmp_.Write("B.TXT", "b");
    moPath p("*.TXT", kMoPathAsNamed);
    std::set<std::string> first = SearchAll(p, 0);
    EXPECT_EQ(first.size(), 2u);
    // A second search reuses the record and starts again from the top.
    dos::FindData* rec = p.find;
    EXPECT_EQ(SearchAll(p, 0), first);
    EXPECT_EQ(p.find, rec);

    // The search belongs to the old name. It ends here even though the new name is one of the
    // files it had found, and FindNext stays empty until FindFirst starts again.
    p.SetName("A.TXT");
    EXPECT_EQ(p.find, nullptr);
    EXPECT_EQ(p.FindNext(), nullptr);
    EXPECT_STREQ(p.FindFirst(0), "A.TXT");
}

// ---------------------------------------------------------------------------
// The rules of each path style, on either system (current directories faked)

struct StyleNamingCase {
    const char* text;
    int flag;
    const char* full;  // "" when the resolution fails
    int isDir;
};

// Compares with literal paths, without expansion or change of separators, since the faked style
// and drives give the same result on either system.
void ExpectNaming(const StyleNamingCase& c) {
    SCOPED_TRACE(c.text);
    moPath p(c.text, c.flag);
    ExpectConsistent(p);
    EXPECT_STREQ(p.given, c.text);
    EXPECT_STREQ(p.full, c.full);
    EXPECT_EQ(p.isDir != 0, c.isDir != 0);
    if (c.full[0] == '\0') {
        EXPECT_EQ(p.fullLen, 0u);
        EXPECT_STREQ(p.GetDir(), "");
        EXPECT_STREQ(p.GetName(), "");
    }
}

// Under this style '\\' and ':' do not separate anything: "C:\\" is an ordinary file name below
// /WORK, and the name of "/WORK/A\\B.TXT" is "A\\B.TXT" as a whole.
TEST(PosixStylePath, BackslashAndColonAreOrdinaryCharacters) {
    FakeDrives drives(dos::kPosixPaths, {{0, "/WORK"}});
    const StyleNamingCase cases[] = {
        {"A\\", 0, "/WORK/A\\", 0},
        {"C:.", 0, "/WORK/C:.", 0},  // a trailing dot after a colon is not a directory
        {"C:\\", 0, "/WORK/C:\\", 0},
        {"\\\\SERVER\\SHARE", 0, "/WORK/\\\\SERVER\\SHARE", 0},
    };
    for (const StyleNamingCase& c : cases) ExpectNaming(c);

    moPath p("/WORK/A\\B.TXT", kMoPathAsNamed);
    EXPECT_STREQ(p.GetRoot(), "");
    EXPECT_STREQ(p.GetDir(), "/WORK/");
    EXPECT_STREQ(p.GetName(), "A\\B.TXT");
    EXPECT_STREQ(p.GetBase(), "A\\B");
    EXPECT_STREQ(p.GetSuffix('.'), ".TXT");

    // The colon is no drive separator here, so the join puts a '/' after it.
    moPath joined("C:", "X");
    EXPECT_STREQ(joined.given, "C:/X");
    EXPECT_STREQ(joined.full, "/WORK/C:/X");
}

// C: is the current drive, in C:\WORK\SUB; D: is at its root; no other
// drive exists.
class WindowsStylePath : public ::testing::Test {
  protected:
    // Drives 0 and 3 must name the same directory, because C: is the current drive and can be
    // asked for under either number. As a member, the style stays active for the whole test body.
    FakeDrives drives{dos::kWindowsPaths,
                      {{0, "C:\\WORK\\SUB"}, {3, "C:\\WORK\\SUB"}, {4, "D:\\"}}};
};

// Whether a text means a directory is judged by its form as well as its result: "NAME.." ends like
// a parent directory and stays one after its dots are dropped. From C:\WORK\SUB two ".." reach
// C:\, so a third fails, and so do drives that the fixture does not list and a server without a
// share.
TEST_F(WindowsStylePath, NamingTable) {
    const StyleNamingCase cases[] = {
        {"EVENT.FD", 0, "C:\\WORK\\SUB\\EVENT.FD", 0},
        {"EVENT.FD", 1, "C:\\WORK\\SUB\\EVENT.FD\\", 1},  // the flag appends a backslash
        {"dir/", 0, "C:\\WORK\\SUB\\dir\\", 1},
        {"dir\\.", 0, "C:\\WORK\\SUB\\dir\\", 1},
        {".", 0, "C:\\WORK\\SUB\\", 1},
        {"..", 0, "C:\\WORK\\", 1},
        {"NAME..", 0, "C:\\WORK\\SUB\\NAME\\", 1},  // the dots that end a name go
        {"NAME.", 0, "C:\\WORK\\SUB\\NAME", 0},
        {"EVENT.FD. ", 0, "C:\\WORK\\SUB\\EVENT.FD", 0},
        {"C:.", 0, "C:\\WORK\\SUB", 0},  // a drive and a dot is not a directory by its form
        {"D:", 0, "D:\\", 1},            // a bare root ends with its separator
        {"C:\\", 0, "C:\\", 1},
        {"C:\\", 1, "C:\\", 1},  // no second backslash
        {"C:/", 0, "C:\\", 1},
        {"\\\\SERVER\\SHARE", 0, "\\\\SERVER\\SHARE\\", 1},
        {"\\\\SERVER\\SHARE\\EVENT.FD", 0, "\\\\SERVER\\SHARE\\EVENT.FD", 0},
        // Texts that do not resolve keep the text only.
        {"Z:\\..\\tmp\\x\\event.fd", 0, "", 0},
        {"C:\\..", 1, "", 0},
        {"..\\..\\..", 0, "", 0},
        {"Q:x.fd", 0, "", 0},
        {"Q:", 1, "", 0},
        {"\\\\SERVER", 0, "", 0},
    };
    for (const StyleNamingCase& c : cases) ExpectNaming(c);
}

TEST_F(WindowsStylePath, ComponentsOfDriveAndUncPaths) {
    const ComponentCase cases[] = {
        {"C:\\WORK\\EVENT.FD", "C:", "C:\\WORK\\", "EVENT.FD", "EVENT", ".FD"},
        {"C:/WORK/A\\B.TXT", "C:", "C:\\WORK\\A\\", "B.TXT", "B", ".TXT"},
        {"C:\\A.DIR\\README", "C:", "C:\\A.DIR\\", "README", "README", ".DIR\\README"},
        {"C:\\", "C:", "C:\\", "", "", ""},
        {"\\\\SERVER\\SHARE\\EVENT.FD", "\\\\SERVER", "\\\\SERVER\\SHARE\\", "EVENT.FD", "EVENT",
         ".FD"},
        {"EVENT.FD", "C:", "C:\\WORK\\SUB\\", "EVENT.FD", "EVENT", ".FD"},
    };
    // Here the first column is the text to name, not the full path: "EVENT.FD" gains the current
    // directory, and "C:/WORK/A\\B.TXT" has both kinds of separator turned into backslashes before
    // it is split.
    for (const ComponentCase& c : cases) {
        SCOPED_TRACE(c.full);
        moPath p(c.full, kMoPathAsNamed);
        EXPECT_STREQ(p.GetRoot(), c.root);
        EXPECT_STREQ(p.GetDir(), c.dir);
        EXPECT_STREQ(p.GetName(), c.name);
        EXPECT_STREQ(p.GetBase(), c.base);
        EXPECT_STREQ(p.GetSuffix('.'), c.suffix);
    }
}

// A drive and its colon join a name without a separator, so the name stays
// relative to that drive's current directory; elsewhere a backslash goes in.
TEST_F(WindowsStylePath, Joining) {
    const struct {
        const char* dir;
        const char* name;
        const char* given;
        const char* full;
    } cases[] = {
        {"C:", "X", "C:X", "C:\\WORK\\SUB\\X"},
        {"D:", "X", "D:X", "D:\\X"},
        {"Q:", "x.fd", "Q:x.fd", ""},
        {"C:\\WORK", "EVENT.FD", "C:\\WORK\\EVENT.FD", "C:\\WORK\\EVENT.FD"},
        {"C:/WORK/", "EVENT.FD", "C:/WORK/EVENT.FD", "C:\\WORK\\EVENT.FD"},
        {"sub", "X", "sub\\X", "C:\\WORK\\SUB\\sub\\X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        moPath p(c.dir, c.name);
        // The joined text keeps the slashes it was given, while the full path has backslashes. For
        // the unknown drive Q: the joined text survives although its resolution fails.
        EXPECT_STREQ(p.given, c.given);
        EXPECT_STREQ(p.full, c.full);
        EXPECT_EQ(p.isDir, 0);
    }
}

TEST_F(WindowsStylePath, CurDirEndsWithOneBackslash) {
    ServiceGuard guard;
    // CurDir reads the directory through getcwd, which FakeDrives leaves alone, so that service is
    // replaced here separately.
    dos::services.getcwd = CannedGetcwd;
    const struct {
        const char* cwd;
        const char* result;
    } cases[] = {
        {"C:\\WORK", "C:\\WORK\\"},
        {"C:\\", "C:\\"},
        {"C:/", "C:\\"},
        {"\\\\SERVER\\SHARE", "\\\\SERVER\\SHARE\\"},
    };
    for (const auto& c : cases) {
        cannedCwd = c.cwd;
        char* dir = moPath::CurDir();
        EXPECT_STREQ(dir, c.result) << c.cwd;
        delete[] dir;
    }
}

// Notes the pattern and fails at once, so these tests never search the real file system for paths
// that exist only in the faked drives.
int FailingFindfirst(const char* pattern, unsigned, dos::FindData*) {
    findPatterns.push_back(pattern);
    dos::set_error(ENOENT);
    return -1;
}

TEST_F(WindowsStylePath, FindFirstOnADirectorySearchesEveryEntry) {
    ServiceGuard guard;
    findPatterns.clear();
    dos::services.findfirst = FailingFindfirst;
    moPath dir("C:\\WORK", kMoPathIsDir);
    EXPECT_EQ(dir.FindFirst(0), nullptr);
    // Named without the flag, yet searched as a directory: "D:" resolves to the bare root "D:\",
    // whose form alone sets isDir, and the pattern becomes "D:\*.*".
    moPath root("D:", kMoPathAsNamed);
    EXPECT_EQ(root.FindFirst(0), nullptr);
    moPath wild("*.FD", kMoPathAsNamed);
    EXPECT_EQ(wild.FindFirst(0), nullptr);
    EXPECT_EQ(findPatterns,
              (std::vector<std::string>{"C:\\WORK\\*.*", "D:\\*.*", "C:\\WORK\\SUB\\*.FD"}));
}

}  // namespace
