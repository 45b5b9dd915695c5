// The program on Windows: drive paths in its messages, exit codes, wild cards
// that it expands itself, share modes against another process, and a log
// file in text mode. Built for Windows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/cli_util.h"
#include "platform/dos.h"

namespace {

using cli::Changing;
using cli::EventBytes;
using cli::Tornavel;
using cli::WithTime;

// The whole standard error of a work run, after the banner: `before`, then
// the elapsed-time line and the final empty line.
bool EndsWork(const cli::Result& r, const std::string& before = "") {
    return cli::EndsWork(r.err, before);
}

TEST(Win32Run, ChangesAFileNamedByItsWindowsPath) {
    TempDir dir;
    const std::string path = dir.File("EVENT.FD");
    dir.Write("EVENT.FD", EventBytes(6, 0));
    ASSERT_EQ(path.substr(1, 2), ":\\") << "a drive path: " << path;
    const auto r = Tornavel({"7:30", path});
    EXPECT_EQ(r.exitCode, 0) << r.rawErr;
    EXPECT_EQ(r.out, Changing("06:00", "07:30", path));
    EXPECT_TRUE(EndsWork(r)) << r.err;
    EXPECT_EQ(dir.Read("EVENT.FD"), WithTime(EventBytes(6, 0), 7, 30));
}

TEST(Win32Run, RelativeNamesAndForwardSlashesComeOutAsFullPaths) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    dir.Write("sub\\event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"8", "sub/event.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 0) << r.rawErr;
    EXPECT_EQ(r.out, Changing("06:00", "08:00", dir.File("sub\\event.fd")));
}

// A name that does not resolve, as on DOS: ".." above the root, or a name
// relative to a drive that does not exist. The file is not opened; the
// report names the text as it was given.
TEST(Win32Run, NamesThatDoNotResolveFailToOpenAndChangeNothing) {
    TempDir dir;
    const std::string path = dir.File("event.fd");
    dir.Write("event.fd", EventBytes(6, 0));
    ASSERT_EQ(path.substr(1, 2), ":\\") << "a drive path: " << path;
    const std::string drive = path.substr(0, 2);
    char missing = 0;
    const DWORD present = GetLogicalDrives();
    for (char c = 'Y'; c >= 'D' && missing == 0; --c) {
        if ((present & (1u << (c - 'A'))) == 0) missing = c;
    }
    ASSERT_NE(missing, 0) << "every drive letter from D: to Y: is taken";
    // The file's own drive, its root, "..", then the file's path from the root.
    const std::string above = drive + "\\.." + path.substr(2);
    for (const std::string& name : {above, std::string(1, missing) + ":event.fd"}) {
        SCOPED_TRACE(name);
        const auto r = Tornavel({"7", name}, dir.path().string());
        EXPECT_EQ(r.exitCode, 1) << r.rawErr;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(
            r.err.rfind("Tornavel: error: file \"" + name + "\" Open-F can't open\n  (errno ", 0),
            0u)
            << r.err;
        EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
    }
}

TEST(Win32Run, ExitCodesReachTheCaller) {
    TempDir dir;
    dir.Write("good.fd", EventBytes(6, 0));
    dir.Write("bad.fd", "not an event file");
    dir.Write("short.fd", "@\x80");
    struct Row {
        std::vector<std::string> args;
        int code;
    };
    const Row rows[] = {
        {{"7", "good.fd"}, 0},
        {{"7", "missing.fd"}, 1},
        {{"7", "short.fd"}, 2},
        {{"7", "bad.fd"}, 3},
        {{"-h", "7", "good.fd"}, 123},
        {{"24", "good.fd"}, 123},
        {{"7", "missing.fd", "bad.fd", "good.fd"}, 1},
    };
    for (const Row& row : rows) {
        const auto r = Tornavel(row.args, dir.path().string());
        EXPECT_EQ(r.exitCode, row.code) << row.args[0] << " " << row.args[1] << "\n" << r.rawErr;
    }
}

// --- wild cards -----------------------------------------------------------------------

class Win32Wildcards : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"ev2.fd", "ev1.fd", "EV3.FD", "ev10.fd"}) {
            dir.Write(name, EventBytes(6, 0));
        }
        dir.Write("other.fd", EventBytes(6, 0));
    }
    std::string Cwd() const { return dir.path().string(); }

    TempDir dir;
};

// The pattern reaches the program as it was typed; the program expands it.
TEST_F(Win32Wildcards, PatternChangesEveryMatchInByteOrder) {
    const auto r = Tornavel({"7", "ev*.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0) << r.rawErr;
    EXPECT_EQ(r.out, Changing("06:00", "07:00", dir.File("EV3.FD")) +
                         Changing("06:00", "07:00", dir.File("ev1.fd")) +
                         Changing("06:00", "07:00", dir.File("ev10.fd")) +
                         Changing("06:00", "07:00", dir.File("ev2.fd")));
    for (const char* name : {"ev2.fd", "ev1.fd", "EV3.FD", "ev10.fd"}) {
        EXPECT_EQ(dir.Read(name), WithTime(EventBytes(6, 0), 7, 0)) << name;
    }
    EXPECT_EQ(dir.Read("other.fd"), EventBytes(6, 0));
}

TEST_F(Win32Wildcards, PatternWithADirectoryKeepsItAsWritten) {
    const std::string parent = dir.path().parent_path().string();
    const std::string leaf = dir.path().filename().string();
    const auto r = Tornavel({"7", leaf + "/ev1*"}, parent);
    EXPECT_EQ(r.exitCode, 0) << r.rawErr;
    EXPECT_EQ(r.out, Changing("06:00", "07:00", dir.File("ev1.fd")) +
                         Changing("06:00", "07:00", dir.File("ev10.fd")));
}

TEST_F(Win32Wildcards, QuotedPatternIsANameAndFailsToOpen) {
    RunOptions options;
    options.cwd = Cwd();
    RunResult r = RunCommandLine(TornavelExe(), "tornavel 7 \"ev*.fd\"", options);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("\"" + dir.File("ev*.fd") + "\" Open-F can't open"), std::string::npos)
        << r.err;
    for (const char* name : {"ev2.fd", "ev1.fd", "EV3.FD", "ev10.fd"}) {
        EXPECT_EQ(dir.Read(name), EventBytes(6, 0)) << name;
    }
}

TEST_F(Win32Wildcards, PatternThatMatchesNothingFailsToOpen) {
    const auto r = Tornavel({"7", "zz*.fd", "ev1.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 1) << r.rawErr;
    EXPECT_EQ(r.out, Changing("06:00", "07:00", dir.File("ev1.fd")))
        << "the files after it are still changed";
    EXPECT_NE(r.err.find("\"" + dir.File("zz*.fd") + "\" Open-F can't open"), std::string::npos)
        << r.err;
}

// --- sharing and the log file -------------------------------------------------------------

// Another process holds the file with deny-write sharing (this one, through
// the platform layer): the program is refused by the system's share modes.
TEST(Win32Sharing, AFileHeldByAnotherProcessIsNotTouched) {
    TempDir dir;
    const std::string path = dir.File("event.fd");
    dir.Write("event.fd", EventBytes(6, 0));
    int holder = dos::sopen(path.c_str(), dos::kOpenRdWr | dos::kOpenBinary, dos::kShareDenyWr,
                            dos::kPermRW);
    ASSERT_GE(holder, 0);
    const auto r = Tornavel({"-+", "7:30", path});
    dos::close(holder);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::string report = "Tornavel: error: file \"" + path +
                               "\" Open-F can't open\n  handle -1, pos 0x000000\n"
                               "  oflag 0x8002, shflag 0x0020, pmode 0x0180\n  (errno " +
                               std::to_string(EACCES) + ", " + std::strerror(EACCES) +
                               "  (_doserrno: 32))\n";
    EXPECT_NE(r.err.find(report), std::string::npos) << r.err;
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
}

TEST(Win32Log, LogFileLinesEndInCrLf) {
    TempDir dir;
    const std::string path = dir.File("event.fd");
    dir.Write("event.fd", EventBytes(6, 0));
    const std::string log = dir.File("run.log");
    for (int i = 0; i < 2; ++i) {
        const auto r = Tornavel({"-l" + log, "7:30", path});
        ASSERT_EQ(r.exitCode, 0) << r.rawErr;
    }
    const std::string text = dir.Read("run.log");
    ASSERT_NE(text.find(Changing("06:00", "07:30", path).substr(0, 30)), std::string::npos) << text;
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        ++lines;
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare LF at " << i << " in:\n" << text;
    }
    EXPECT_GE(lines, 4u);
    EXPECT_EQ(text.find("\r\r"), std::string::npos);
}

}  // namespace
