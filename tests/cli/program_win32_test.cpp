// The program on Windows: drive paths in its messages, exit codes, wild cards
// that it expands itself, names outside any code page, folders deeper than
// 260 characters, character devices, share modes against another process,
// and a log file in text mode. Built for Windows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_util.h"
#include "platform/dos.h"

namespace {

using cli::Changing;
using cli::CountOf;
using cli::EventBytes;
using cli::HeldLine;
using cli::OpenFailed;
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
// the platform layer): the program is refused by the system's share modes,
// and names the file as held, with the time it waited for it after -w.
TEST(Win32Sharing, AFileHeldByAnotherProcessIsNotTouched) {
    TempDir dir;
    const std::string path = dir.File("event.fd");
    dir.Write("event.fd", EventBytes(6, 0));
    int holder = dos::sopen(path.c_str(), dos::kOpenRdWr | dos::kOpenBinary, dos::kShareDenyWr,
                            dos::kPermRW);
    ASSERT_GE(holder, 0);
    const auto r = Tornavel({"-+", "7:30", path});
    const auto start = std::chrono::steady_clock::now();
    const auto waited = Tornavel({"-w2", "7:30", path});
    const auto took = std::chrono::steady_clock::now() - start;
    dos::close(holder);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::string report = "Tornavel: error: file \"" + path +
                               "\" Open-F can't open\n  handle -1, pos 0x000000\n"
                               "  oflag 0x8002, shflag 0x0020, pmode 0x0180\n  (errno " +
                               std::to_string(EACCES) + ", " + std::strerror(EACCES) +
                               "  (_doserrno: 32))\n" + HeldLine();
    EXPECT_NE(r.err.find(report), std::string::npos) << r.err;
    EXPECT_EQ(waited.exitCode, 1);
    EXPECT_NE(waited.err.find(OpenFailed(path, EACCES, std::strerror(EACCES)) + HeldLine(2)),
              std::string::npos)
        << waited.err;
    EXPECT_GE(took, std::chrono::milliseconds(1900));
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

// --- names outside any code page ------------------------------------------------------

// The bytes of the file at `path` (UTF-8), read by the system's wide calls.
std::string ReadWide(const std::string& path) {
    std::string bytes;
    FILE* f = _wfopen(WideText(path).c_str(), L"rb");
    if (f == nullptr) return "<missing>";
    char buf[256];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

void WriteWide(const std::string& path, const std::string& bytes) {
    FILE* f = _wfopen(WideText(path).c_str(), L"wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

const std::string kAbc = "abc.fd";
const std::string kKir = "\xD0\x9A\xD0\xB8\xD1\x80.fd";    // Кир.fd
const std::string kKanji = "\xE6\xBC\xA2\xE5\xAD\x97.fd";  // 漢字.fd
const std::string kSmile = "\xF0\x9F\x98\x80.fd";          // 😀.fd
// In byte order, as the expansion sorts them.
const std::vector<std::string> kNames = {kAbc, kKir, kKanji, kSmile};

// A folder with an ASCII name and three that no ANSI code page holds side by
// side, each an event file at 06:00 with data of its own.
class Win32Names : public ::testing::Test {
  protected:
    void SetUp() override {
        for (size_t i = 0; i < kNames.size(); ++i) {
            WriteWide(Path(kNames[i]), Original(i));
        }
    }
    std::string Cwd() const { return dir.path().string(); }
    std::string Path(const std::string& name) const { return Cwd() + "\\" + name; }
    static std::string Original(size_t i) { return EventBytes(6, 0) + std::to_string(i); }
    // Every file changed to 07:00 where `changed` says so, the rest byte for
    // byte as they were.
    void ExpectFiles(const std::vector<bool>& changed) const {
        for (size_t i = 0; i < kNames.size(); ++i) {
            const std::string expected = changed[i] ? WithTime(Original(i), 7, 0) : Original(i);
            EXPECT_EQ(ReadWide(Path(kNames[i])), expected) << kNames[i];
        }
    }

    TempDir dir;
};

// Each name reaches its own file and no other; the message names it in
// UTF-8 (standard output is a pipe here).
TEST_F(Win32Names, EachNameChangesItsOwnFileAndNoOther) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        SCOPED_TRACE(kNames[i]);
        SetUp();
        const auto r = Tornavel({"7", kNames[i]}, Cwd());
        EXPECT_EQ(r.exitCode, 0) << r.rawErr;
        EXPECT_EQ(r.out, Changing("06:00", "07:00", Path(kNames[i])));
        std::vector<bool> changed(kNames.size(), false);
        changed[i] = true;
        ExpectFiles(changed);
    }
}

TEST_F(Win32Names, WildCardsMatchEveryName) {
    struct Row {
        std::string pattern;
        std::vector<bool> changed;
    };
    const Row rows[] = {
        {"*.fd", {true, true, true, true}},
        {"?\xE5\xAD\x97.fd", {false, false, true, false}},  // ?字.fd: '?' is three bytes here
        {"?\xD0\xB8?.fd", {false, true, false, false}},     // ?и?.fd
        {"\xD0\x9A*", {false, true, false, false}},
        {"\xF0\x9F\x98\x80*", {false, false, false, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        SetUp();
        const auto r = Tornavel({"7", row.pattern}, Cwd());
        EXPECT_EQ(r.exitCode, 0) << r.rawErr;
        std::string out;
        for (size_t i = 0; i < kNames.size(); ++i) {
            if (row.changed[i]) out += Changing("06:00", "07:00", Path(kNames[i]));
        }
        EXPECT_EQ(r.out, out);
        ExpectFiles(row.changed);
    }
}

// A name that cannot be represented (a lone surrogate, which UTF-16 can hold
// and UTF-8 cannot) fails alone with a report that names it, as a pattern
// too; every file stays as it was and the other names are still done. Its
// form ED A0 80 is no valid UTF-8, so its 0x80 is a C1 control to an 8-bit
// terminal: the name is shown quoted, the backslashes of its path escaped.
TEST_F(Win32Names, ANameThatCannotBeRepresentedFailsAlone) {
    const std::string lone = "\xED\xA0\x80";  // U+D800 as the runner hands it over
    auto shown = [](const std::string& path) {
        std::string quoted = "$'";
        for (char c : path) {
            if (c == '\\')
                quoted += "\\\\";
            else if (c == '\x80')
                quoted += "\\x80";
            else
                quoted += c;
        }
        return quoted + "'";
    };
    for (const std::string& arg : {lone + ".fd", lone + "*.fd", "?" + lone + ".fd"}) {
        SCOPED_TRACE(arg);
        const auto r = Tornavel({"7", arg, kKir}, Cwd());
        EXPECT_EQ(r.exitCode, 1) << r.rawErr;
        EXPECT_EQ(r.out, Changing("06:00", "07:00", Path(kKir)));
        EXPECT_TRUE(EndsWork(r, OpenFailed(shown(Path(arg)), EILSEQ, std::strerror(EILSEQ))))
            << r.err;
        ExpectFiles({false, true, false, false});
        SetUp();
    }
}

// Messages about such names in a file or a log are UTF-8, without a
// byte-order mark.
TEST_F(Win32Names, TheLogAndAnOutputFileHoldUtf8) {
    const std::string log = Path("run.log");
    RunOptions options;
    options.cwd = Cwd();
    options.stdoutStream = Stream::kFile;
    options.outputFile = Path("out.txt");
    RunResult r = RunProgram({TornavelExe(), "-l" + log, "7", kKanji, kSmile}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string changes =
        Changing("06:00", "07:00", Path(kKanji)) + Changing("06:00", "07:00", Path(kSmile));
    std::string out = ReadWide(options.outputFile);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_EQ(out, changes);
    std::string text = ReadWide(log);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    EXPECT_NE(text.find(changes), std::string::npos) << text;
    EXPECT_EQ(text.rfind("\nTornavel v", 0), 0u) << "no byte-order mark: " << text;
}

// The long-path prefix holds a '?', but it is no part of a name and no
// wild card: the name opens in quotes and without them, and a wild card
// after the prefix is expanded with the prefix kept.
TEST_F(Win32Wildcards, TheLongPathPrefixIsNoPattern) {
    const std::string prefix = "\\\\?\\" + Cwd() + "\\";
    RunOptions options;
    options.cwd = Cwd();
    RunResult quoted =
        RunCommandLine(TornavelExe(), "tornavel 7 \"" + prefix + "ev1.fd\"", options);
    EXPECT_EQ(quoted.exitCode, 0) << quoted.err;
    EXPECT_EQ(quoted.out, Changing("06:00", "07:00", prefix + "ev1.fd"));
    RunResult plain = RunCommandLine(TornavelExe(), "tornavel 8 " + prefix + "ev1.fd", options);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, Changing("07:00", "08:00", prefix + "ev1.fd"));
    EXPECT_EQ(dir.Read("ev1.fd"), WithTime(EventBytes(6, 0), 8, 0));
    RunResult wild = RunCommandLine(TornavelExe(), "tornavel 9 " + prefix + "ev?.fd", options);
    EXPECT_EQ(wild.exitCode, 0) << wild.err;
    EXPECT_EQ(wild.out, Changing("06:00", "09:00", prefix + "EV3.FD") +
                            Changing("08:00", "09:00", prefix + "ev1.fd") +
                            Changing("06:00", "09:00", prefix + "ev2.fd"));
}

// --- a folder deeper than 260 characters ----------------------------------------------

TEST(Win32LongPaths, AFolderOf300CharactersByARelativePattern) {
    TempDir dir;
    std::string deep = dir.path().string();
    for (char c : {'a', 'b', 'c'}) {
        deep += "\\" + std::string(100, c);
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + WideText(deep)).c_str(), nullptr)) << deep;
    }
    ASSERT_GT(deep.size(), 300u);
    for (const char* name : {"ev1.fd", "ev2.fd", "other.fd"}) {
        WriteWide(deep + "\\" + name, EventBytes(6, 0));
    }
    // A relative pattern into the folder. (No process starts with a folder
    // this deep as its directory, under Windows or Wine; the half's own
    // tests take the current directory there.)
    const std::string rel = deep.substr(dir.path().string().size() + 1);
    const auto r = Tornavel({"7", rel + "\\ev*.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 0) << r.rawErr;
    EXPECT_EQ(r.out, Changing("06:00", "07:00", deep + "\\ev1.fd") +
                         Changing("06:00", "07:00", deep + "\\ev2.fd"));
    // From above, by an absolute pattern and an absolute name.
    const auto above = Tornavel({"8", deep + "\\ev*.fd", deep + "\\other.fd"}, dir.path().string());
    EXPECT_EQ(above.exitCode, 0) << above.rawErr;
    EXPECT_EQ(above.out, Changing("07:00", "08:00", deep + "\\ev1.fd") +
                             Changing("07:00", "08:00", deep + "\\ev2.fd") +
                             Changing("06:00", "08:00", deep + "\\other.fd"));
    EXPECT_EQ(ReadWide(deep + "\\ev1.fd"), WithTime(EventBytes(6, 0), 8, 0));
    EXPECT_EQ(ReadWide(deep + "\\other.fd"), WithTime(EventBytes(6, 0), 8, 0));
}

// --- character devices ----------------------------------------------------------------

// A serial port, the auxiliary device or the console given as an event file
// is no file: it fails at once at the header, with that line alone, instead
// of waiting for input for ever.
TEST(Win32Devices, ACharacterDeviceFailsAtOnceAtTheHeader) {
    TempDir dir;
    struct Row {
        std::string arg;
        std::string full;
    };
    const Row rows[] = {
        {"COM1", "\\\\.\\COM1"},
        {"AUX", "\\\\.\\AUX"},
        {"CON", "\\\\.\\CON"},
        {"con.fd", "\\\\.\\con"},
        {"\\\\.\\COM1", "\\\\.\\COM1"},
        // The console's input and output, by their names and in the device
        // namespace.
        {"CONIN$", "\\\\.\\CONIN$"},
        {"conout$", "\\\\.\\conout$"},
        {"sub\\Conin$.fd", "\\\\.\\Conin$"},
        {"\\\\.\\CONOUT$", "\\\\.\\CONOUT$"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arg);
        auto start = std::chrono::steady_clock::now();
        const auto r = Tornavel({"7", row.arg}, dir.path().string(), TornavelExe(), 20);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_EQ(r.exitCode, 2) << r.rawErr;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(EndsWork(r, "ERROR! can't read 7 bytes from " + row.full + "\n")) << r.err;
    }
}

// Any other name of the device namespace is named as it was given, with no
// separator added: a serial port that is not there.
TEST(Win32Devices, ADeviceNamespaceNameIsNamedAsGiven) {
    TempDir dir;
    for (const std::string& name : {std::string("\\\\.\\COM10"), std::string("//./COM10")}) {
        SCOPED_TRACE(name);
        const auto r = Tornavel({"7", name}, dir.path().string());
        EXPECT_EQ(r.exitCode, 1) << r.rawErr;
        EXPECT_EQ(r.err.rfind("Tornavel: error: file \"\\\\.\\COM10\" Open-F can't open\n", 0), 0u)
            << r.err;
    }
}

// --- another drive's current directory ----------------------------------------------

// After "cd C:\windows" from another drive, the command prompt keeps that
// directory in its variable "=C:", and a name relative to C: is relative to
// it, as the system resolves it.
TEST(Win32Drives, ANameRelativeToAnotherDriveIsInThatDrivesDirectory) {
    // The root of a drive other than C: (Wine's Z:) is the current directory.
    std::string cwd;
    const DWORD drives = GetLogicalDrives();
    for (char c = 'Z'; c > 'C' && cwd.empty(); --c) {
        if ((drives & (1u << (c - 'A'))) != 0) cwd = std::string(1, c) + ":\\";
    }
    if (cwd.empty()) GTEST_SKIP() << "no drive but C:";
    RunOptions options;
    options.cwd = cwd;
    const std::string expected =
        "Tornavel: error: file \"C:\\windows\\nonexist.fd\" Open-F can't open\n";
    // As cmd leaves it.
    char shell[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableA("ComSpec", shell, sizeof shell), 0u);
    RunResult viaCmd = RunCommandLine(
        shell, "cmd /c cd C:\\windows&\"" + TornavelExe() + "\" 7 C:nonexist.fd", options);
    EXPECT_EQ(viaCmd.exitCode, 1) << viaCmd.err;
    EXPECT_NE(viaCmd.err.find(expected), std::string::npos) << viaCmd.err;
    // The variable alone, as another parent may hand it over.
    options.env = {"=C:=C:\\windows"};
    RunResult r = RunProgram({TornavelExe(), "7", "C:nonexist.fd"}, options);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
}

// --- another program's region lock on the header --------------------------------------

// Another program (this one, by the system's calls) holds a region lock on
// bytes 0 to 7 of the file, which it opened to read and lets others read and
// write: the file is not opened, as a file held by a share mode is not, and
// -w waits for it.
class Win32HeaderLock : public cli::InTempDir {
  protected:
    void SetUp() override {
        dir.Write("event.fd", EventBytes(6, 0));
        holder = CreateFileW(WideText(Path("event.fd")).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        OVERLAPPED at = {};
        ASSERT_TRUE(
            LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 8, 0, &at));
    }
    void TearDown() override {
        Release();
        CloseHandle(holder);
    }
    void Release() {
        OVERLAPPED at = {};
        if (locked) UnlockFileEx(holder, 0, 8, 0, &at);
        locked = false;
    }

    HANDLE holder = INVALID_HANDLE_VALUE;
    bool locked = true;
};

TEST_F(Win32HeaderLock, TheFileIsNotOpenedAndNothingIsWritten) {
    for (const std::string& dry : {std::string("-+"), std::string("-+n")}) {
        SCOPED_TRACE(dry);
        const auto r = Tornavel({dry, "7:30", Path("event.fd")}, Cwd());
        EXPECT_EQ(r.exitCode, 1) << r.rawErr;
        EXPECT_EQ(r.out, "");
        const std::string report = "Tornavel: error: file \"" + Path("event.fd") +
                                   "\" Open-F can't open\n  handle -1, pos 0x000000\n"
                                   "  oflag 0x8002, shflag 0x0020, pmode 0x0180\n  (errno " +
                                   std::to_string(EACCES) + ", " + std::strerror(EACCES) +
                                   "  (_doserrno: 33))\n" + HeldLine();
        EXPECT_NE(r.err.find(report), std::string::npos) << r.err;
        EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
    }
}

TEST_F(Win32HeaderLock, WaitIsForTheLock) {
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        Release();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto r = Tornavel({"-w10", "7:30", Path("event.fd")}, Cwd());
    const auto took = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_EQ(r.exitCode, 0) << r.rawErr;
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
    EXPECT_GE(took, std::chrono::milliseconds(1400)) << "it waited for the lock";
    EXPECT_LT(took, std::chrono::seconds(9));
}

// --- a pipe whose reader goes ---------------------------------------------------------

struct PipeRun {
    int exitCode = -1;
    std::string out;  // what the reader took before it went
    std::string err;
};

// Runs the program by `line` in `cwd` with its standard output on a named
// pipe from which this process reads `keep` bytes and then goes, as
// `head -c 10` goes: the pipe is disconnected, so the program's next write
// fails with ERROR_PIPE_NOT_CONNECTED, as a write to Wine's pipe to a Unix
// reader that has gone does. Standard error goes to the file `errPath`.
PipeRun RunIntoAReaderThatGoes(const std::string& line, const std::string& cwd, size_t keep,
                               const std::string& errPath) {
    PipeRun run;
    const std::wstring name =
        L"\\\\.\\pipe\\tornavel-reader-" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     1, 4096, 4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return run;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE client =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE err = CreateFileW(WideText(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = client;
    si.hStdError = err;
    PROCESS_INFORMATION pi = {};
    std::wstring wideLine = WideText(line);
    const bool started =
        CreateProcessW(WideText(TornavelExe()).c_str(), &wideLine[0], nullptr, nullptr, TRUE, 0,
                       nullptr, WideText(cwd).c_str(), &si, &pi) != 0;
    CloseHandle(client);
    CloseHandle(err);
    CloseHandle(in);
    if (started) {
        char buf[4096];
        while (run.out.size() < keep) {
            DWORD got = 0;
            DWORD want = static_cast<DWORD>(keep - run.out.size());
            if (!ReadFile(server, buf, want, &got, nullptr) || got == 0) break;
            run.out.append(buf, got);
        }
        DisconnectNamedPipe(server);
        if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            run.exitCode = static_cast<int>(code);
        } else {
            TerminateProcess(pi.hProcess, 1);
        }
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(server);
    FILE* f = _wfopen(WideText(errPath).c_str(), L"rb");
    if (f != nullptr) {
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) run.err.append(buf, n);
        std::fclose(f);
    }
    return run;
}

// Three hundred files into a reader that takes ten bytes and goes: one
// report of the broken pipe, and every file still done.
TEST(Win32Pipes, AReaderThatGoesGivesOneReport) {
    TempDir dir;
    const std::vector<std::string> names = cli::EventFiles(dir, 300);
    TempDir other;
    const PipeRun r = RunIntoAReaderThatGoes("tornavel -n 0 e*.fd", dir.path().string(), 10,
                                             other.File("err.txt"));
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 1000);
    EXPECT_EQ(r.out, "would chan");
    EXPECT_EQ(CountOf(r.err, "Write-F can't write"), 1u) << r.err.substr(0, 1000);
    EXPECT_EQ(CountOf(r.err, "  (errno " + std::to_string(EPIPE) + ", "), 1u)
        << r.err.substr(0, 1000);
    const auto changed = cli::Tornavel({"7", "e*.fd"}, dir.path().string());
    EXPECT_EQ(changed.exitCode, 0) << "the dry run left every file whole: " << changed.rawErr;
    EXPECT_EQ(CountOf(changed.out, "changing @-event from 06:00 to 07:00"), names.size());
}

// --- wild cards in folder names ---------------------------------------------------------

// Three node folders, one of them named outside the code page, each with its
// event file; a folder without one; a plain file named like a folder (an
// event file itself, which a folder pattern must not take for a folder).
class Win32NodeFolders : public cli::InTempDir {
  protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryW(WideText(Fd()).c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
        for (const std::string& node : kNodes) {
            ASSERT_TRUE(CreateDirectoryW(WideText(Fd(node)).c_str(), nullptr) ||
                        GetLastError() == ERROR_ALREADY_EXISTS);
        }
        ASSERT_TRUE(CreateDirectoryW(WideText(Fd("NODE5")).c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
        for (const std::string& node : kNodes) WriteWide(Event(node), EventBytes(6, 0));
        WriteWide(Fd("NODE3"), EventBytes(6, 0));
        WriteWide(Fd(kKir) + "\\" + kKanji, EventBytes(6, 0));
    }
    std::string Fd(const std::string& name = "") const {
        return Cwd() + "\\FD" + (name.empty() ? "" : "\\" + name);
    }
    std::string Event(const std::string& node) const { return Fd(node) + "\\EVENT.FD"; }

    const std::string kKir = "NODE\xD0\x96";  // NODEЖ
    // In byte order.
    const std::vector<std::string> kNodes = {"NODE1", "NODE2", kKir};
};

TEST_F(Win32NodeFolders, EveryMatchingFileInEveryMatchingFolder) {
    const std::string kanji = Fd(kKir) + "\\" + kKanji;
    struct Row {
        std::string pattern;
        std::vector<std::string> shown;    // the names of the change lines, in order
        std::vector<std::string> changed;  // the files changed
    };
    const std::vector<std::string> events = {Event("NODE1"), Event("NODE2"), Event(kKir)};
    const Row rows[] = {
        {Fd("NODE*\\EVENT.FD"), events, events},
        {"FD\\NODE?\\EVENT.FD", events, events},
        // The names without wild cards as typed, the matched ones as found.
        {"fd/node?/event.fd",
         {Cwd() + "\\fd\\NODE1\\event.fd", Cwd() + "\\fd\\NODE2\\event.fd",
          Cwd() + "\\fd\\" + kKir + "\\event.fd"},
         events},
        {"FD\\*\\*.fd",
         {Event("NODE1"), Event("NODE2"), Event(kKir), kanji},
         {Event("NODE1"), Event("NODE2"), Event(kKir), kanji}},
        {"FD\\*\xD0\x96\\EVENT.FD", {Event(kKir)}, {Event(kKir)}},
        {"FD\\NODE?\\" + kKanji.substr(0, 3) + "*", {kanji}, {kanji}},
    };
    const std::vector<std::string> all = {Event("NODE1"), Event("NODE2"), Event(kKir), kanji,
                                          Fd("NODE3")};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        SetUp();
        const auto r = Tornavel({"7", row.pattern}, Cwd());
        EXPECT_EQ(r.exitCode, 0) << r.rawErr;
        std::string out;
        for (const std::string& path : row.shown) out += Changing("06:00", "07:00", path);
        EXPECT_EQ(r.out, out);
        for (const std::string& path : all) {
            const bool changed =
                std::find(row.changed.begin(), row.changed.end(), path) != row.changed.end();
            EXPECT_EQ(ReadWide(path), changed ? WithTime(EventBytes(6, 0), 7, 0) : EventBytes(6, 0))
                << path;
        }
    }
}

// A pattern that no folder fills stays as it is, and fails to open; the
// names after it are still done.
TEST_F(Win32NodeFolders, APatternThatMatchesNothingIsTakenAsItIs) {
    for (const std::string& pattern :
         {std::string("FD\\NODE*\\NONE.FD"), std::string("FD\\NODE3\\*.FD"),
          std::string("FX\\*\\EVENT.FD")}) {
        SCOPED_TRACE(pattern);
        SetUp();
        const auto r = Tornavel({"7", pattern, Event("NODE1")}, Cwd());
        EXPECT_EQ(r.exitCode, 1) << r.rawErr;
        EXPECT_EQ(r.out, Changing("06:00", "07:00", Event("NODE1")));
        EXPECT_NE(r.err.find("file \"" + Cwd() + "\\" + pattern + "\" Open-F can't open"),
                  std::string::npos)
            << r.err;
    }
}

}  // namespace
