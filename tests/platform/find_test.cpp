// Directory search with DOS wild cards and attribute masks.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/compat.h"
#include "support/temp_dir.h"

namespace {

using Names = std::vector<std::string>;

// Each test gets its own small directory tree and one search record, which Search and the test
// bodies share. Starting a search on the record therefore ends whatever search it held before.
class Find : public ::testing::Test {
  protected:
    void SetUp() override {
        // The names are chosen for the pattern table: two that differ only in case, one without an
        // extension, one with two dots and one with a leading dot, which POSIX treats as hidden.
        for (const char* name : {"a.txt", "b.txt", "abc", "ab.c", "A.TXT", ".hidden", "x.tar.gz"}) {
            dir.Write(name, "12345");
        }
        ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(dir.File(".hdir").c_str(), 0700), 0);
    }
    // The destructor body runs before the members are destroyed, so a search that a failed ASSERT
    // left open is released while the directory still exists.
    ~Find() override { dos::findclose(&rec); }

    // Every name found, sorted; the record is left exhausted.
    Names Search(const std::string& pattern, unsigned attrib) {
        Names names;
        for (int r = dos::findfirst((dir.path().string() + "/" + pattern).c_str(), attrib, &rec);
             r == 0; r = dos::findnext(&rec)) {
            names.push_back(rec.name);
            // A findnext that never reports the end would loop forever. Stopping early leaves the
            // search open, so the state check below fails as well.
            if (names.size() > 100) break;
        }
        EXPECT_EQ(rec.state, nullptr) << "exhaustion releases the search";
        // Directories are read in no fixed order. Sorting by bytes puts dots before capitals and
        // capitals before small letters, and the expected lists must be written in that order.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    // Zeroed because the destructor closes the record even when a test never searched; an empty
    // record has a null state.
    dos::FindData rec = {};
};

TEST_F(Find, WildcardsAndAttributeMasks) {
#ifdef _WIN32
    GTEST_SKIP() << "the table needs case-sensitive names and dot files as hidden; "
                    "half_win32_test has the Windows table";
#else
    struct Row {
        const char* pattern;
        unsigned attrib;
        Names names;
    };
    const Names plain = {"A.TXT", "a.txt", "ab.c", "abc", "b.txt", "x.tar.gz"};
    const Row rows[] = {
        {"*", 0, plain},
        {"*.*", 0, plain},
        {"*.txt", 0, {"a.txt", "b.txt"}},
        {"?.txt", 0, {"a.txt", "b.txt"}},
        {"??.txt", 0, {}},
        {"a*", 0, {"a.txt", "ab.c", "abc"}},
        {"ab?", 0, {"abc"}},
        {"ab?.*", 0, {"abc"}},
        {"abc.*", 0, {"abc"}},
        {"ab.*", 0, {"ab.c"}},
        {"*.gz", 0, {"x.tar.gz"}},
        {"*.tar", 0, {}},
        {"*c", 0, {"ab.c", "abc"}},
        {"*", dos::kAttrHidden, {".hidden", "A.TXT", "a.txt", "ab.c", "abc", "b.txt", "x.tar.gz"}},
        {"*", dos::kAttrDir, {"A.TXT", "a.txt", "ab.c", "abc", "b.txt", "sub", "x.tar.gz"}},
        {"*",
         dos::kAttrDir | dos::kAttrHidden,
         {".", "..", ".hdir", ".hidden", "A.TXT", "a.txt", "ab.c", "abc", "b.txt", "sub",
          "x.tar.gz"}},
        {"s*", 0, {}},
        {"s*", dos::kAttrDir, {"sub"}},
        {"abc", 0, {"abc"}},
        {"ABC", 0, {}},
        {"a.txt", dos::kAttrReadOnly | dos::kAttrArchive, {"a.txt"}},
        {"sub", 0, {}},
        {"sub", dos::kAttrDir, {"sub"}},
        {".hidden", 0, {}},
        {".hidden", dos::kAttrHidden, {".hidden"}},
        {"zzz*", 0, {}},
        {"missing", 0, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Search(row.pattern, row.attrib), row.names)
            << '"' << row.pattern << "\" attrib " << row.attrib;
    }
#endif
}

TEST_F(Find, NoMatchFails) {
    std::string pattern = dir.File("zzz*");
    EXPECT_EQ(dos::findfirst(pattern.c_str(), 0, &rec), -1);
    EXPECT_EQ(errno, ENOENT);
#ifdef _WIN32
    // The system's find-first says "file not found" where DOS's said "no
    // more files".
    EXPECT_EQ(dos::doserrno, dos::kDosErrFileNotFound);
#else
    EXPECT_EQ(dos::doserrno, 18);
#endif
    // A failed findfirst leaves nothing to close.
    EXPECT_EQ(rec.state, nullptr);
    // A missing directory gets a number different from that of an existing one without a match,
    // whether the last part is a pattern or a plain name.
    pattern = dir.File("nodir/*.*");
    EXPECT_EQ(dos::findfirst(pattern.c_str(), 0, &rec), -1);
    EXPECT_EQ(dos::doserrno, 3);
    pattern = dir.File("nodir/file");
    EXPECT_EQ(dos::findfirst(pattern.c_str(), 0, &rec), -1);
    EXPECT_EQ(dos::doserrno, 3);
    EXPECT_EQ(dos::findfirst("", 0, &rec), -1);
    // Nothing follows the slash, so there is no name to look for. The directory bit is set so that
    // the mask cannot be the cause of the failure.
    pattern = dir.path().string() + "/";
    EXPECT_EQ(dos::findfirst(pattern.c_str(), dos::kAttrDir, &rec), -1);
}

TEST_F(Find, RecordCarriesAttributesTimeAndSize) {
    std::string f = dir.Write("stamp.dat", std::string(1234, 'z'));
    struct tm tm = {};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 22;
    tm.tm_hour = 11;
    tm.tm_min = 29;
    tm.tm_sec = 59;
    // A negative value lets mktime work out daylight saving itself, so the local time comes back
    // unchanged in whatever zone the test runs.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    struct dos::UtimBuf times = {static_cast<int32_t>(t), static_cast<int32_t>(t)};
    ASSERT_EQ(dos::utime(f.c_str(), &times), 0);
    ASSERT_EQ(::chmod(f.c_str(), 0400), 0);
    ASSERT_EQ(dos::findfirst((dir.path().string() + "/stamp.*").c_str(), 0, &rec), 0);
    EXPECT_STREQ(rec.name, "stamp.dat");
    EXPECT_EQ(rec.size, 1234u);
#ifdef _WIN32
    // Windows marks a file that was written for backup (the archive bit).
    EXPECT_EQ(rec.attrib, dos::kAttrReadOnly | dos::kAttrArchive);
#else
    EXPECT_EQ(rec.attrib, dos::kAttrReadOnly);
#endif
    // The year since 1980 sits above bit 8, the month in bits 5 to 8 and the day in the low five:
    // 46 << 9 | 12 << 5 | 22 is 23958. The month is 12 although tm_mon was 11, which counts from
    // 0.
    EXPECT_EQ(rec.wr_date, (2026 - 1980) << 9 | 12 << 5 | 22);
    // Seconds are kept in units of two, so 59 is stored as 29 and an odd second is lost.
    EXPECT_EQ(rec.wr_time, 11 << 11 | 29 << 5 | 59 / 2);
    // The one match was returned but the end was never reached, so the search is still open until
    // this call.
    dos::findclose(&rec);
    EXPECT_EQ(rec.state, nullptr);

    ASSERT_EQ(dos::findfirst((dir.path().string() + "/sub").c_str(), dos::kAttrDir, &rec), 0);
    EXPECT_EQ(rec.attrib, dos::kAttrDir);
    ASSERT_EQ(dos::findfirst((dir.path().string() + "/.hdir").c_str(), 0x16, &rec), 0);
    EXPECT_EQ(rec.attrib, dos::kAttrDir | dos::kAttrHidden);
}

TEST_F(Find, DatesBefore1980AreTheFirstDosDate) {
    std::string f = dir.Write("old", "");
    // The second value is one year after the epoch, the start of 1971, so both times lie before
    // the earliest date the DOS format can hold.
    struct dos::UtimBuf times = {0, 86400 * 365};
    ASSERT_EQ(dos::utime(f.c_str(), &times), 0);
    ASSERT_EQ(dos::findfirst(f.c_str(), 0, &rec), 0);
    // Year 0, month 1, day 1: the date is held at 1 January 1980 and the time at midnight, instead
    // of a negative year spilling into the other bits.
    EXPECT_EQ(rec.wr_date, 1 << 5 | 1);
    EXPECT_EQ(rec.wr_time, 0);
}

TEST_F(Find, LongNamesComeWhole) {
    // With its suffix the name has 212 characters, far more than a DOS 8.3 name, and must not be
    // cut.
    std::string name(200, 'n');
    name += ".long-suffix";
    dir.Write(name, "");
    ASSERT_EQ(dos::findfirst((dir.path().string() + "/n*.long-suffix").c_str(), 0, &rec), 0);
    EXPECT_EQ(std::string(rec.name), name);
}

TEST_F(Find, PatternWithoutDirectorySearchesTheCurrentOne) {
    char old[PATH_MAX];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(dos::chdir(dir.path().string().c_str()), 0);
    Names names;
    for (int r = dos::findfirst("*.txt", 0, &rec); r == 0; r = dos::findnext(&rec)) {
        names.push_back(rec.name);
    }
    int exact = dos::findfirst("abc", 0, &rec);
    // The current directory belongs to the whole process. Results are therefore collected first
    // and checked after it is restored, so that no failed check can leave later tests in the
    // temporary directory.
    ASSERT_EQ(dos::chdir(old), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{"a.txt", "b.txt"}));
    EXPECT_EQ(exact, 0);
    EXPECT_STREQ(rec.name, "abc");
}

TEST_F(Find, RootDirectoryPattern) {
    // The only slash is also the root, so splitting the pattern there must keep "/" as the
    // directory. The directory bit helps because a root may hold little else.
    ASSERT_EQ(dos::findfirst("/*", dos::kAttrDir, &rec), 0);
    dos::findclose(&rec);
}

// A new search and findclose release the old state (the sanitizer build
// reports a leak otherwise); findnext without a search fails.
TEST_F(Find, SearchStateIsReleased) {
    std::string pattern = dir.File("*");
    ASSERT_EQ(dos::findfirst(pattern.c_str(), 0, &rec), 0);
    EXPECT_NE(rec.state, nullptr);
    // The earlier search is deliberately still open here, so this call has to free its state
    // before storing a new one.
    ASSERT_EQ(dos::findfirst(pattern.c_str(), 0, &rec), 0);
    dos::findclose(&rec);
    EXPECT_EQ(rec.state, nullptr);
    // Closing twice must be harmless, as the fixture's destructor closes the record once more.
    dos::findclose(&rec);
    EXPECT_EQ(dos::findnext(&rec), -1);
    dos::FindData fresh = {};
    EXPECT_EQ(dos::findnext(&fresh), -1);
}

}  // namespace
