#include "file/names.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "file/moFile.h"
#include "platform/dos.h"
#include "runtime/globals.h"
#include "support/child.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSpace = 2176782336u;  // 36 to the sixth power

// `digits` base-36 digits of k, leading zeros included.
std::string Base36(uint32_t k, int digits) {
    std::string s(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0 && k; --i, k /= 36)
        s[static_cast<size_t>(i)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[k % 36];
    return s;
}

bool Exists(const std::string& p) {
    return fs::exists(fs::symlink_status(p));
}

// ---------------------------------------------------------------- FileExists

TEST(FileExists, ItselfAndAlongTheSearchList) {
    TempDir dir;
    fs::create_directories(dir.path() / "one");
    fs::create_directories(dir.path() / "two");
    fs::create_directories(dir.path() / "three");
    dir.Write("three/TNVL5Q.DAT", "x");
    // A directory made as one, the directory of a file, a trailing separator.
    moPath one(dir.File("one").c_str(), kMoPathIsDir);
    moPath two(dir.File("two/any.file").c_str(), kMoPathAsNamed);
    moPath three((dir.File("three") + dos::sep()).c_str(), kMoPathAsNamed);
    moPath* list[] = {&one, &two, &three, nullptr};

    EXPECT_EQ(FileExists("TNVL5Q.DAT", list), 1);
    EXPECT_EQ(FileExists("/no/such/place/TNVL5Q.DAT", list), 1);
    EXPECT_EQ(FileExists("TNVL5Q.DAT", nullptr), 0);
    EXPECT_EQ(FileExists(dir.File("three/TNVL5Q.DAT").c_str(), nullptr), 1);
    EXPECT_EQ(FileExists(dir.File("two").c_str(), nullptr), 1);  // a directory counts
    EXPECT_EQ(FileExists("TNVL5Q.OTHER", list), 0);
    moPath* empty[] = {nullptr};
    EXPECT_EQ(FileExists("TNVL5Q.DAT", empty), 0);
    // An empty name exists nowhere, though every directory of the list does.
    EXPECT_EQ(FileExists("", list), 0);
    EXPECT_EQ(FileExists(nullptr, list), 0);
    EXPECT_EQ(FileExists("", nullptr), 0);
}

// ---------------------------------------------------------------- MakeUniqueFile

class UniqueFile : public ::testing::Test {
  protected:
    void SetUp() override { SetTime(1700000000u); }

    static void SetTime(uint32_t t) {
        now = t;
        dos::services.time = []() -> int64_t { return now; };
    }

    std::string In(const std::string& name) const { return dir.File(name); }
    std::string Dir() const { return dir.path().string(); }
    void Touch(const std::string& name, const std::string& bytes = "") const {
        dir.Write(name, bytes);
    }

    static uint32_t now;
    ServiceGuard guard;
    TempDir dir;
};
uint32_t UniqueFile::now = 0;

// Makes another program create `name` (holding "theirs") right after the
// existence test has found it free, as a race with another process would.
std::string takenName;
decltype(dos::services.access) accessBeforeTheRace = nullptr;

void TakeAfterItsTest(const std::string& name) {
    takenName = name;
    accessBeforeTheRace = dos::services.access;
    dos::services.access = [](const char* path, int mode) -> int {
        if (takenName == path && accessBeforeTheRace(path, 0) != 0) {
            std::ofstream(path) << "theirs";
            dos::set_error(ENOENT);
            return -1;
        }
        return accessBeforeTheRace(path, mode);
    };
}

// The DOS library's random generator gets its seed, the time of day, with
// the first unique name that the process makes, and then never again (in a
// child: the first one of its process).
TEST_F(UniqueFile, TheFirstUniqueNameSeedsTheRandomGenerator) {
    const std::string where = Dir();
    const ChildResult r = RunInChild([&where] {
        dos::srand(1700000000u);
        const int fromTheTime = std::rand();
        dos::srand(7);
        const int fromSeven = std::rand();
        dos::srand(7);
        MakeUniqueFile(where.c_str(), "AB", ".TMP", 0, nullptr);
        if (std::rand() != fromTheTime) return 1;
        dos::srand(7);
        MakeUniqueFile(where.c_str(), "CD", ".TMP", 0, nullptr);
        return std::rand() == fromSeven ? 0 : 2;
    });
    EXPECT_TRUE(ChildExited(r, 0));
}

TEST_F(UniqueFile, PlainNameFirstWhenFree) {
    ConsoleCapture console;
    moPath p = MakeUniqueFile(Dir().c_str(), "AB", ".TMP", 0, nullptr);
    EXPECT_STREQ(p.full, In("AB.TMP").c_str());
    EXPECT_TRUE(Exists(In("AB.TMP")));
    EXPECT_EQ(fs::file_size(In("AB.TMP")), 0u);
    EXPECT_EQ(console.err, "");
}

TEST_F(UniqueFile, NumberedNameCarriesTheTimeOfDay) {
    moPath p = MakeUniqueFile(Dir().c_str(), "AB", ".TMP", 1, nullptr);
    std::string expected = In("AB" + Base36(1700000000u % kSpace, 6) + ".TMP");
    EXPECT_STREQ(p.full, expected.c_str());
    EXPECT_TRUE(Exists(expected));
    EXPECT_FALSE(Exists(In("AB.TMP")));
}

TEST_F(UniqueFile, TakenPlainNameFallsBackToTheCounter) {
    Touch("AB.TMP", "mine");
    moPath p = MakeUniqueFile((Dir() + dos::sep()).c_str(), "AB", ".TMP", 0, nullptr);
    EXPECT_STREQ(p.full, In("AB" + Base36(1700000000u, 6) + ".TMP").c_str());
    EXPECT_EQ(dir.Read("AB.TMP"), "mine");
}

// Each row: time of day, prefix, names that exist, the name expected.
struct CounterRow {
    uint32_t t;
    const char* prefix;
    std::vector<std::string> taken;
    std::string expected;
};

class UniqueCounter : public UniqueFile, public ::testing::WithParamInterface<CounterRow> {};

TEST_P(UniqueCounter, SkipsTakenNames) {
    const CounterRow& row = GetParam();
    SetTime(row.t);
    for (const std::string& name : row.taken) Touch(name, "taken");
    moPath p = MakeUniqueFile(Dir().c_str(), row.prefix, ".TMP", 1, nullptr);
    EXPECT_STREQ(p.full, In(row.expected).c_str());
    EXPECT_TRUE(Exists(In(row.expected)));
    for (const std::string& name : row.taken) EXPECT_EQ(dir.Read(name), "taken") << name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, UniqueCounter,
    ::testing::Values(
        // The next counter value; the last digit wraps into the higher ones.
        CounterRow{1295, "AB", {"AB0000ZZ.TMP"}, "AB000100.TMP"},
        CounterRow{36, "AB", {"AB000010.TMP", "AB000011.TMP"}, "AB000012.TMP"},
        // The top of the counter space wraps to the second pass at 0.
        CounterRow{kSpace - 1, "AB", {"ABZZZZZZ.TMP"}, "AB000000.TMP"},
        CounterRow{kSpace + 5, "AB", {}, "AB000005.TMP"},
        // No prefix: two fill characters and six digits.
        CounterRow{71, nullptr, {}, "0000001Z.TMP"}, CounterRow{71, "", {}, "0000001Z.TMP"},
        // Five prefix characters leave three digits; past them the counter
        // takes over prefix characters from the right.
        CounterRow{46655 + 46656 * 7, "ABCDE", {}, "ABCDEZZZ.TMP"},
        CounterRow{46655, "ABCDE", {"ABCDEZZZ.TMP"}, "ABCD1000.TMP"},
        // Eight or more: the plain name first, then the 8th character counts.
        CounterRow{40, "ABCDEFGHIJ", {}, "ABCDEFGHIJ.TMP"},
        CounterRow{40, "ABCDEFGHIJ", {"ABCDEFGHIJ.TMP"}, "ABCDEFG4IJ.TMP"},
        CounterRow{35, "ABCDEFGH", {"ABCDEFGH.TMP", "ABCDEFGZ.TMP"}, "ABCDEF10.TMP"}));

TEST_F(UniqueFile, NameInTheSearchListIsSkipped) {
    fs::create_directories(dir.path() / "other");
    SetTime(100);
    std::string first = "AB" + Base36(100, 6) + ".TMP";
    Touch("other/" + first);
    moPath other(dir.File("other").c_str(), kMoPathIsDir);
    moPath* list[] = {&other, nullptr};
    moPath p = MakeUniqueFile(Dir().c_str(), "AB", ".TMP", 1, list);
    EXPECT_STREQ(p.full, In("AB" + Base36(101, 6) + ".TMP").c_str());
    EXPECT_FALSE(Exists(In(first)));
}

// A name that another program creates between the existence test and the
// creation is left alone: the next counter value is taken instead.
TEST_F(UniqueFile, NameTakenAfterItsTestIsNeverOverwritten) {
    SetTime(100);
    TakeAfterItsTest(In("AB" + Base36(100, 6) + ".TMP"));
    ConsoleCapture console;
    moPath p = MakeUniqueFile(Dir().c_str(), "AB", ".TMP", 1, nullptr);
    EXPECT_STREQ(p.full, In("AB" + Base36(101, 6) + ".TMP").c_str());
    EXPECT_EQ(dir.Read("AB" + Base36(100, 6) + ".TMP"), "theirs");
    EXPECT_EQ(console.err, "");
}

TEST_F(UniqueFile, PlainNameTakenAfterItsTestGoesOnToTheCounter) {
    TakeAfterItsTest(In("AB.TMP"));
    moPath p = MakeUniqueFile(Dir().c_str(), "AB", ".TMP", 0, nullptr);
    EXPECT_STREQ(p.full, In("AB" + Base36(1700000000u, 6) + ".TMP").c_str());
    EXPECT_EQ(dir.Read("AB.TMP"), "theirs");
}

TEST_F(UniqueFile, MissingDirectoryIsReported) {
    ConsoleCapture console;
    std::string missing = In("missing");
    moPath p = MakeUniqueFile(missing.c_str(), "AB", ".TMP", 0, nullptr);
    std::string candidate = missing + dos::sep() + "AB.TMP";
    EXPECT_STREQ(p.full, candidate.c_str());
    EXPECT_FALSE(Exists(candidate));
    EXPECT_EQ(console.err, "Tornavel: error: can't create unique file \"" + candidate + "\"\n");
}

// A directory text that does not resolve is no place for the file: the
// first candidate, as that text names it, is reported, and nothing is created
// anywhere, in particular not in the current directory. Each row: the
// directory text, whether the system itself refuses it or the resolution is
// made to fail, numbered or not.
struct UnresolvedRow {
    const char* label;
    const char* dir;
    bool failResolution;  // the resolution of texts naming "nowhere" fails
    int16_t numbered;
};

class UniqueUnresolved : public UniqueFile, public ::testing::WithParamInterface<UnresolvedRow> {};

int sopenCalls = 0;
decltype(dos::services.fullpath) realFullpath = nullptr;

TEST_P(UniqueUnresolved, CreatesNothingAndReportsTheCandidate) {
    const UnresolvedRow& row = GetParam();
    realFullpath = dos::services.fullpath;
    if (row.failResolution) {
        dos::services.fullpath = [](char* buf, const char* path, size_t size) -> char* {
            if (std::strstr(path, "nowhere") != nullptr) {
                dos::set_error(ENOENT);
                return nullptr;
            }
            return realFullpath(buf, path, size);
        };
    }
    sopenCalls = 0;
    dos::services.sopen = [](const char* path, unsigned o, unsigned s, unsigned p) -> int {
        ++sopenCalls;
        return dos::services_default.sopen(path, o, s, p);
    };
    fs::path saved = fs::current_path();
    ASSERT_EQ(dos::chdir(dir.path().string().c_str()), 0);
    moPath p;
    std::string err;
    {
        ConsoleCapture console;
        p = MakeUniqueFile(row.dir, "AB", ".TMP", row.numbered, nullptr);
        err = console.err;
    }
    ASSERT_EQ(dos::chdir(saved.string().c_str()), 0);

    const std::string name = row.numbered ? "AB" + Base36(1700000000u, 6) + ".TMP" : "AB.TMP";
    const std::string candidate = std::string(row.dir) + dos::sep() + name;
    EXPECT_EQ(err, "Tornavel: error: can't create unique file \"" + candidate + "\"\n");
    EXPECT_STREQ(p.full, "");
    EXPECT_STREQ(p.given, candidate.c_str());
    EXPECT_EQ(sopenCalls, 0);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Dirs, UniqueUnresolved,
    ::testing::Values(UnresolvedRow{"AboveTheRoot", "/../nowhere", false, 0},
                      UnresolvedRow{"AboveTheRootToAnExistingOne", "/../tmp", false, 0},
                      UnresolvedRow{"AboveTheRootNumbered", "/../nowhere", false, 1},
                      UnresolvedRow{"RefusedResolution", "nowhere", true, 0},
                      UnresolvedRow{"RefusedResolutionNumbered", "nowhere", true, 1}),
    [](const ::testing::TestParamInfo<UnresolvedRow>& info) {
        return std::string(info.param.label);
    });

TEST_F(UniqueFile, RefusedCreationIsReportedWithTheNumberedCandidate) {
    ConsoleCapture console;
    dos::services.sopen = [](const char*, unsigned, unsigned, unsigned) -> int {
        dos::set_error(EACCES);
        return -1;
    };
    moPath p = MakeUniqueFile(Dir().c_str(), "AB", ".TMP", 1, nullptr);
    std::string candidate = In("AB" + Base36(1700000000u, 6) + ".TMP");
    EXPECT_STREQ(p.full, candidate.c_str());
    EXPECT_EQ(console.err, "Tornavel: error: can't create unique file \"" + candidate + "\"\n");
}

TEST_F(UniqueFile, CreationAsksForAnExclusiveDenyWriteFile) {
    static unsigned oflag, shflag, pmode;
    static decltype(dos::services.sopen) realOpen;
    static int closes;
    static decltype(dos::services.close) realClose;
    realOpen = dos::services.sopen;
    realClose = dos::services.close;
    closes = 0;
    dos::services.sopen = [](const char* path, unsigned o, unsigned s, unsigned p) -> int {
        oflag = o;
        shflag = s;
        pmode = p;
        return realOpen(path, o, s, p);
    };
    dos::services.close = [](int h) -> int {
        ++closes;
        return realClose(h);
    };
    MakeUniqueFile(Dir().c_str(), "AB", ".TMP", 0, nullptr);
    EXPECT_EQ(oflag, 0x0100u | 0x0400u | 0x0002u | 0x8000u);
    EXPECT_EQ(shflag, 0x0020u);
    EXPECT_EQ(pmode, 0x0180u);
    EXPECT_EQ(closes, 1);
}

TEST_F(UniqueFile, NoDirectoryMeansTheCurrentOne) {
    fs::path saved = fs::current_path();
    ASSERT_EQ(dos::chdir(dir.path().string().c_str()), 0);
    moPath p = MakeUniqueFile(nullptr, "AB", ".TMP", 0, nullptr);
    moPath q = MakeUniqueFile("", "AB", ".TMP", 0, nullptr);
    ASSERT_EQ(dos::chdir(saved.string().c_str()), 0);
    EXPECT_STREQ(p.full, In("AB.TMP").c_str());
    EXPECT_STREQ(q.full, In("AB" + Base36(1700000000u, 6) + ".TMP").c_str());
}

}  // namespace
