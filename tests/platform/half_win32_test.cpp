// What only the Win32 half does: the system's share modes and region locks
// between handles, text mode, drive paths and both separators, the find
// record's Windows attributes, the NUL device, and the argument vector built
// from the raw command line with its wild cards expanded. Built for Windows
// only.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "path/moPath.h"
#include "platform/cmdline.h"
#include "platform/dos.h"
#include "support/dos_calls.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// Runs each test in a fresh directory as the current one.
class Win32 : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = fs::current_path();
        ASSERT_EQ(dos::chdir(dir.path().string().c_str()), 0);
        path = dir.File("EVENT.FD");
    }
    void TearDown() override { ASSERT_EQ(dos::chdir(saved.string().c_str()), 0); }

    TempDir dir;
    fs::path saved;
    std::string path;
};

// --- sharing and locks ----------------------------------------------------------------

TEST_F(Win32, SecondOpenOfAFileHeldWithDenyWriteIsASharingViolation) {
    dir.Write("EVENT.FD", "@\x80*\x06\x00\x00\x01");
    int holder = Open(path, dos::kOpenRdWr, dos::kShareDenyWr);
    ASSERT_GE(holder, 0);
    EXPECT_TRUE(FailedWith(Open(path, dos::kOpenRdWr, dos::kShareDenyWr), EACCES, 32));
    EXPECT_EQ(errno, 13);
    EXPECT_EQ(dos::doserrno, 32);
    // Reading beside it is allowed when the second open shares writing.
    int reader = Open(path, 0, dos::kShareDenyNo);
    EXPECT_GE(reader, 0);
    dos::close(reader);
    ASSERT_EQ(dos::close(holder), 0);
    int again = Open(path, dos::kOpenRdWr, dos::kShareDenyWr);
    EXPECT_GE(again, 0) << "the file is free once the holder closed it";
    dos::close(again);
}

// Region locks belong to a handle: a second handle of the same process is
// refused as another process would be.
TEST_F(Win32, RegionLocksHoldAgainstAnotherHandle) {
    dir.Write("EVENT.FD", std::string(100, 'a'));
    int h = Open(path, dos::kOpenRdWr, dos::kShareDenyNo);
    int other = Open(path, dos::kOpenRdWr, dos::kShareDenyNo);
    ASSERT_GE(h, 0);
    ASSERT_GE(other, 0);
    ASSERT_EQ(dos::lseek(h, 10, 0), 10);
    ASSERT_EQ(dos::locking(h, dos::kLockNoWait, 20), 0);
    EXPECT_EQ(dos::lseek(h, 0, 1), 10) << "locking does not move the handle";
    for (int mode : {dos::kLockNoWait, dos::kLockReadNoWait}) {
        ASSERT_EQ(dos::lseek(other, 25, 0), 25);
        EXPECT_TRUE(FailedWith(dos::locking(other, mode, 10), EACCES, dos::kDosErrLockViolation))
            << "mode " << mode;
    }
    ASSERT_EQ(dos::lseek(other, 30, 0), 30);
    EXPECT_EQ(dos::locking(other, dos::kLockNoWait, 10), 0) << "the bytes after it are free";
    EXPECT_EQ(dos::locking(other, dos::kLockUnlock, 10), 0);
    ASSERT_EQ(dos::locking(h, dos::kLockUnlock, 20), 0);
    ASSERT_EQ(dos::lseek(other, 25, 0), 25);
    EXPECT_EQ(dos::locking(other, dos::kLockNoWait, 10), 0);
    EXPECT_EQ(dos::locking(other, dos::kLockUnlock, 10), 0);
    dos::close(other);
    dos::close(h);
}

TEST_F(Win32, RetryingLockWaitsForTheHolder) {
    dir.Write("EVENT.FD", std::string(100, 'a'));
    int holder = Open(path, dos::kOpenRdWr, dos::kShareDenyNo);
    int h = Open(path, dos::kOpenRdWr, dos::kShareDenyNo);
    ASSERT_GE(holder, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos::locking(holder, dos::kLockNoWait, 10), 0);
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        dos::locking(holder, dos::kLockUnlock, 10);
    });
    ASSERT_EQ(dos::lseek(h, 5, 0), 5);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dos::locking(h, dos::kLockRetry, 10), 0);
    auto waited = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(dos::locking(h, dos::kLockUnlock, 10), 0);
    dos::close(h);
    dos::close(holder);
}

TEST_F(Win32, RetryingLockGivesUpAfterTenAttempts) {
    dir.Write("EVENT.FD", std::string(100, 'a'));
    int holder = Open(path, dos::kOpenRdWr, dos::kShareDenyNo);
    int h = Open(path, dos::kOpenRdWr, dos::kShareDenyNo);
    ASSERT_EQ(dos::locking(holder, dos::kLockNoWait, 10), 0);
    ExpectRetryingLockGivesUp(h);
    dos::close(h);
    dos::close(holder);
}

// --- text mode ----------------------------------------------------------------------------

// A log file is opened without the binary flag: its lines end in CR LF on
// disk and read back as LF.
TEST_F(Win32, TextModeWritesCrLf) {
    std::string log = dir.File("RUN.LOG");
    const unsigned logFlags = dos::kOpenWrOnly | dos::kOpenAppend | dos::kOpenCreate;
    int h = dos::sopen(log.c_str(), logFlags, dos::kShareDenyWr, dos::kPermRW);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::write(h, "first\nsecond\n", 13), 13) << "the count is the caller's bytes";
    ASSERT_EQ(dos::close(h), 0);
    h = dos::sopen(log.c_str(), logFlags, dos::kShareDenyWr, dos::kPermRW);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::write(h, "third\n", 6), 6);
    ASSERT_EQ(dos::close(h), 0);
    EXPECT_EQ(dir.Read("RUN.LOG"), "first\r\nsecond\r\nthird\r\n");

    h = dos::sopen(log.c_str(), 0, dos::kShareDenyNo, 0);
    ASSERT_GE(h, 0);
    char buf[64];
    int n = dos::read(h, buf, sizeof buf);
    dos::close(h);
    ASSERT_GE(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "first\nsecond\nthird\n");
}

TEST_F(Win32, BinaryModeKeepsBytes) {
    int h = Open(path, dos::kOpenRdWr | dos::kOpenCreate, dos::kShareDenyWr);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::write(h,
                         "a\nb\r\n\x1a"
                         "c",
                         7),
              7);
    ASSERT_EQ(dos::lseek(h, 0, 0), 0);
    char buf[16];
    EXPECT_EQ(dos::read(h, buf, sizeof buf), 7);
    dos::close(h);
    EXPECT_EQ(dir.Read("EVENT.FD"), std::string("a\nb\r\n\x1a"
                                                "c",
                                                7));
}

// --- paths ------------------------------------------------------------------------------

TEST(Win32Paths, SeparatorsAndLimits) {
    EXPECT_TRUE(dos::is_sep('\\'));
    EXPECT_TRUE(dos::is_sep('/'));
    EXPECT_FALSE(dos::is_sep(':'));
    EXPECT_FALSE(dos::is_sep('\0'));
    EXPECT_EQ(dos::sep(), '\\');
    EXPECT_TRUE(dos::is_drive_sep(':'));
    EXPECT_FALSE(dos::is_drive_sep('\\'));
    EXPECT_FALSE(dos::is_drive_sep('C'));
    EXPECT_EQ(dos::max_path(), 260u);
}

std::string Resolve(const char* text, size_t size = 260) {
    std::vector<char> buf(size + 1, '#');
    char* r = dos::fullpath(buf.data(), text, size);
    if (buf[size] != '#') return "<overrun>";
    if (r == nullptr) return "<fail " + std::to_string(errno) + ">";
    return r;
}

TEST(Win32Paths, FullPathResolution) {
    struct Row {
        const char* text;
        const char* full;
    };
    const Row rows[] = {
        {"C:\\WORK\\EVENT.FD", "C:\\WORK\\EVENT.FD"},
        {"C:/WORK/EVENT.FD", "C:\\WORK\\EVENT.FD"},
        {"C:\\WORK\\.\\X\\..\\EVENT.FD", "C:\\WORK\\EVENT.FD"},
        {"C:\\WORK\\", "C:\\WORK\\"},
        {"C:\\", "C:\\"},
        // ".." above the root resolves to nothing, as on DOS.
        {"C:\\..", "<fail 2>"},
        {"C:\\WORK\\..\\..", "<fail 2>"},
        {"Z:\\..\\tmp\\x\\event.fd", "<fail 2>"},
        {"\\\\SERVER\\SHARE\\EVENT.FD", "\\\\SERVER\\SHARE\\EVENT.FD"},
        {"", "<fail 2>"},
    };
    for (const Row& row : rows) EXPECT_EQ(Resolve(row.text), row.full) << row.text;
    EXPECT_EQ(Resolve("C:\\WORK", 8), "C:\\WORK");
    EXPECT_EQ(Resolve("C:\\WORK", 7), "<fail 34>");
}

// A drive that does not exist has no current directory: a text relative to
// it resolves to nothing, while one from its root is only a name.
TEST(Win32Paths, ATextRelativeToADriveThatDoesNotExistDoesNotResolve) {
    DWORD present = GetLogicalDrives();
    char letter = 0;
    for (char c = 'Y'; c >= 'D' && letter == 0; --c) {
        if ((present & (1u << (c - 'A'))) == 0) letter = c;
    }
    ASSERT_NE(letter, 0) << "every drive letter from D: to Y: is taken";
    const std::string drive(1, letter);
    EXPECT_EQ(Resolve((drive + ":x.fd").c_str()), "<fail " + std::to_string(EACCES) + ">");
    EXPECT_EQ(Resolve((drive + ":").c_str()), "<fail " + std::to_string(EACCES) + ">");
    EXPECT_EQ(Resolve((drive + ":\\x.fd").c_str()), drive + ":\\x.fd");
    char buf[260];
    EXPECT_EQ(dos::getdcwd(letter - 'A' + 1, buf, sizeof buf), nullptr);
    EXPECT_EQ(errno, EACCES);
}

TEST_F(Win32, RelativeTextsResolveAgainstTheCurrentDirectory) {
    std::string cwd = fs::current_path().string();
    EXPECT_EQ(Resolve("EVENT.FD"), cwd + "\\EVENT.FD");
    EXPECT_EQ(Resolve("sub/x.fd"), cwd + "\\sub\\x.fd");
    char buf[260];
    ASSERT_EQ(dos::getcwd(buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), cwd);
}

TEST(Win32Paths, MoPathComponentsOfADrivePath) {
    moPath p("C:\\WORK\\EVENT.FD", 0);
    EXPECT_STREQ(p.full, "C:\\WORK\\EVENT.FD");
    EXPECT_STREQ(p.GetRoot(), "C:");
    EXPECT_STREQ(p.GetDir(), "C:\\WORK\\");
    EXPECT_STREQ(p.GetName(), "EVENT.FD");
    EXPECT_STREQ(p.GetBase(), "EVENT");
    EXPECT_STREQ(p.GetSuffix('.'), ".FD");

    moPath slashes("C:/WORK/EVENT.FD", 0);
    EXPECT_STREQ(slashes.full, "C:\\WORK\\EVENT.FD");
    EXPECT_STREQ(slashes.GetDir(), "C:\\WORK\\");

    moPath unc("\\\\SERVER\\SHARE\\EVENT.FD", 0);
    EXPECT_STREQ(unc.GetRoot(), "\\\\SERVER");
    EXPECT_STREQ(unc.GetDir(), "\\\\SERVER\\SHARE\\");

    moPath root("C:\\", 0);
    EXPECT_STREQ(root.full, "C:\\");
    EXPECT_NE(root.isDir, 0);
}

// A drive and its colon join a name without a separator, so the name stays
// relative to that drive's current directory.
TEST(Win32Paths, MoPathJoinsADriveWithoutASeparator) {
    moPath p("C:", "X");
    EXPECT_STREQ(p.given, "C:X");
    char expected[260];
    ASSERT_NE(dos::fullpath(expected, "C:X", sizeof expected), nullptr);
    EXPECT_STREQ(p.full, expected);
    EXPECT_EQ(std::strncmp(p.full, "C:\\", 3), 0) << p.full;
    EXPECT_STREQ(p.GetName(), "X");

    moPath dir("C:\\WORK", "EVENT.FD");
    EXPECT_STREQ(dir.given, "C:\\WORK\\EVENT.FD") << "the separator inserted is a backslash";
    moPath slash("C:/WORK/", "EVENT.FD");
    EXPECT_STREQ(slash.given, "C:/WORK/EVENT.FD");
}

// --- directory search ---------------------------------------------------------------------

TEST_F(Win32, FindMatchesWithoutCaseAndWithTheAttributeMask) {
    for (const char* name : {"a.txt", "B.TXT", "abc", "ab.c", "x.tar.gz", "hid.dat"}) {
        dir.Write(name, "12345");
    }
    fs::create_directory(dir.path() / "sub");
    ASSERT_TRUE(SetFileAttributesA(dir.File("hid.dat").c_str(), FILE_ATTRIBUTE_HIDDEN));
    struct Row {
        const char* pattern;
        unsigned attrib;
        Strings names;
    };
    const Strings plain = {"B.TXT", "a.txt", "ab.c", "abc", "x.tar.gz"};
    const Row rows[] = {
        {"*", 0, plain},
        {"*.*", 0, plain},
        {"*.TXT", 0, {"B.TXT", "a.txt"}},
        {"?.txt", 0, {"B.TXT", "a.txt"}},
        {"ABC", 0, {"abc"}},
        {"ab?", 0, {"abc"}},
        {"*.gz", 0, {"x.tar.gz"}},
        {"*", dos::kAttrHidden, {"B.TXT", "a.txt", "ab.c", "abc", "hid.dat", "x.tar.gz"}},
        {"s*", 0, {}},
        {"s*", dos::kAttrDir, {"sub"}},
        {"sub", dos::kAttrDir, {"sub"}},
        {"zzz*", 0, {}},
    };
    for (const Row& row : rows) {
        Strings names;
        dos::FindData rec = {};
        for (int r = dos::findfirst(row.pattern, row.attrib, &rec); r == 0;
             r = dos::findnext(&rec)) {
            names.push_back(rec.name);
        }
        EXPECT_EQ(rec.state, nullptr) << "exhaustion releases the search";
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, row.names) << '"' << row.pattern << "\" attrib " << row.attrib;
    }
    dos::FindData rec = {};
    ASSERT_EQ(dos::findfirst("hid.dat", dos::kAttrHidden, &rec), 0);
    EXPECT_EQ(rec.attrib & dos::kAttrHidden, dos::kAttrHidden);
    EXPECT_EQ(rec.size, 5u);
    dos::findclose(&rec);
    EXPECT_EQ(rec.state, nullptr);
}

// --- terminals and devices ----------------------------------------------------------------

// NUL is a character device, but nobody reads a prompt there.
TEST(Win32Devices, NulIsNoTerminal) {
    int h = dos::sopen("NUL", dos::kOpenWrOnly | dos::kOpenBinary, dos::kShareDenyNo, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::isatty(h), 0);
    EXPECT_EQ(dos::write(h, "gone", 4), 4);
    EXPECT_EQ(dos::commit(h), 0) << "a device has nothing to flush";
    dos::close(h);
}

// Keys from standard input that is not a console: its bytes, then Ctrl-Z
// for ever, and kbhit says a key is there, so that a wait ends. The test
// runs itself again as a child with the keys on a pipe.
TEST(Win32Keys, InputThatIsNoConsoleGivesItsBytesThenCtrlZ) {
    if (std::getenv("TORNAVEL_KEYS_CHILD") != nullptr) {
        std::string seen = "keys:";
        for (int i = 0; i < 5; ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " %d%02x", dos::kbhit(), dos::getch());
            seen += hex;
        }
        std::printf("%s\n", seen.c_str());
        std::fflush(stdout);
        std::_Exit(0);
    }
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    RunOptions options;
    options.env = {"TORNAVEL_KEYS_CHILD=1"};
    options.stdinText = std::string("a\r\xe0", 3);
    RunResult r = RunProgram(
        {self, "--gtest_filter=Win32Keys.InputThatIsNoConsoleGivesItsBytesThenCtrlZ"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("keys: 161 10d 1e0 11a 11a\n"), std::string::npos) << r.out;
}

// --- messages ---------------------------------------------------------------------------

TEST(Win32Messages, StrerrorNamesEveryNumberThisLayerSets) {
    EXPECT_STREQ(dos::strerror(ENOENT), std::strerror(ENOENT));
    EXPECT_STREQ(dos::strerror(EACCES), std::strerror(EACCES));
    EXPECT_STREQ(dos::strerror(EOVERFLOW), "Value too large for defined data type");
}

// --- the argument vector ------------------------------------------------------------------

// With no wild card in it, the vector built from this process's own command
// line is the one the run-time library built.
TEST(Win32Args, RawCommandLineSplitsAsTheLibrarySplitsIt) {
    int argc = __argc;
    char** argv = __argv;
    bool wild = false;
    for (int i = 1; i < argc; ++i) wild |= std::strpbrk(argv[i], "*?") != nullptr;
    if (wild) GTEST_SKIP() << "the test program was started with a wild card";
    dos::args(&argc, &argv);
    ASSERT_EQ(argc, __argc);
    for (int i = 0; i < argc; ++i) EXPECT_STREQ(argv[i], __argv[i]) << i;
    EXPECT_EQ(argv[argc], nullptr);
}

// Wild cards against real files, the way the program's command line gets them.
TEST_F(Win32, WildcardExpansionTable) {
    for (const char* name : {"ev2.fd", "EV3.FD", "ev1.fd", "ev10.fd", "other.fd"}) {
        dir.Write(name, "");
    }
    fs::create_directory(dir.path() / "sub");
    fs::create_directory(dir.path() / "sub" / "evdir.fd");
    dir.Write("sub\\ev5.fd", "");
    std::string cwd = fs::current_path().string();
    std::string drive = cwd.substr(0, 2);
    struct Row {
        std::string args;
        Strings expanded;
    };
    const Row rows[] = {
        // Sorted in byte order: upper case before lower case.
        {"ev*.fd", {"EV3.FD", "ev1.fd", "ev10.fd", "ev2.fd"}},
        {"EV?.FD", {"EV3.FD", "ev1.fd", "ev2.fd"}},
        // A quoted part anywhere keeps the pattern as it is.
        {"\"ev*.fd\"", {"ev*.fd"}},
        {"ev\"*\".fd", {"ev*.fd"}},
        // No match: the pattern as written.
        {"zz*.fd", {"zz*.fd"}},
        {"nodir\\*.fd", {"nodir\\*.fd"}},
        // The directory part as written, either separator, a drive.
        {"sub\\ev*", {"sub\\ev5.fd", "sub\\evdir.fd"}},
        {"sub/ev*", {"sub/ev5.fd", "sub/evdir.fd"}},
        {drive + "ev1*", {drive + "ev1.fd", drive + "ev10.fd"}},
        {cwd + "\\sub\\*", {cwd + "\\sub\\ev5.fd", cwd + "\\sub\\evdir.fd"}},
        // Each pattern in its own place; options and the value too.
        {"-q 7:30 ev1* x ev2*", {"-q", "7:30", "ev1.fd", "ev10.fd", "x", "ev2.fd"}},
        {"ot*", {"other.fd"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        Strings expected = {"tornavel"};
        expected.insert(expected.end(), row.expanded.begin(), row.expanded.end());
        EXPECT_EQ(dos::expand_wildcards(dos::split_command_line(("tornavel " + row.args).c_str())),
                  expected);
    }
}

}  // namespace
