// What only the Win32 half does: the system's share modes and region locks
// between handles, text mode, drive paths and both separators, the find
// record's Windows attributes, the NUL device and the other character
// devices, names in UTF-16 at the boundary with the system, wide output to a
// console, and the argument vector built from the raw UTF-16 command line
// with its wild cards expanded. Built for Windows only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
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

#include "console/out.h"
#include "file/moFile.h"
#include "path/moPath.h"
#include "platform/cmdline.h"
#include "platform/dos.h"
#include "platform/primitives.h"
#include "support/dos_calls.h"
#include "support/os_guard.h"
#include "support/run_program.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"
#include "tool/driver.h"
#include "tool/patch.h"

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

// --- another program's region lock on the header -----------------------------------------

// A handle of "another program" (the system keeps region locks per handle,
// so another handle of this process is refused as another process is): it
// reads and lets others read and write, as a mailer that locks records does.
HANDLE OpenHolder(const std::string& path) {
    return CreateFileW(WideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool LockBytes(HANDLE h, DWORD offset, DWORD length) {
    OVERLAPPED at = {};
    at.Offset = offset;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0, &at) !=
           0;
}

bool UnlockBytes(HANDLE h, DWORD offset, DWORD length) {
    OVERLAPPED at = {};
    at.Offset = offset;
    return UnlockFileEx(h, 0, length, 0, &at) != 0;
}

// An open that holds the file for writing (a deny mode and write access)
// looks for another program's lock on the header right after the open: a
// locked header fails the open as a file held by a share mode does, with
// the system's lock violation, and leaves no handle behind. The probe holds
// nothing: once the open is done, the other program may lock the header
// again. Opens that share writing, or only read, do not look.
TEST_F(Win32, AnotherProgramsLockOnTheHeaderRefusesAnOpenThatHoldsTheFile) {
    dir.Write("EVENT.FD", "@\x80*\x06\x00\x00\x01" + std::string(200, 'x'));
    HANDLE holder = OpenHolder(path);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(LockBytes(holder, 0, 8));
    // An event file's open and a log's.
    for (unsigned oflag : {dos::kOpenRdWr, dos::kOpenWrOnly | dos::kOpenAppend}) {
        SCOPED_TRACE(oflag);
        EXPECT_TRUE(
            FailedWith(Open(path, oflag, dos::kShareDenyWr), EACCES, dos::kDosErrLockViolation));
    }
    for (unsigned shflag : {dos::kShareDenyNo, dos::kShareDenyWr}) {
        int h = Open(path, shflag == dos::kShareDenyNo ? dos::kOpenRdWr : 0, shflag);
        EXPECT_GE(h, 0) << "an open that does not hold the file for writing: " << shflag;
        dos::close(h);
    }
    // A lock elsewhere in the file does not concern the header.
    ASSERT_TRUE(UnlockBytes(holder, 0, 8));
    ASSERT_TRUE(LockBytes(holder, 100, 8));
    int h = Open(path, dos::kOpenRdWr, dos::kShareDenyWr);
    ASSERT_GE(h, 0) << "errno " << errno << ", doserrno " << dos::doserrno;
    EXPECT_TRUE(LockBytes(holder, 0, 8)) << "the probe is let go at once";
    EXPECT_TRUE(UnlockBytes(holder, 0, 8));
    EXPECT_EQ(dos::close(h), 0);
    CloseHandle(holder);
}

DWORD probeRefusal = 0;
int probes = 0;
int probeUnlocks = 0;
int closes = 0;

BOOL RefuseProbe(HANDLE, DWORD flags, DWORD, DWORD length, DWORD high, LPOVERLAPPED at) {
    ++probes;
    EXPECT_EQ(flags, DWORD{LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY});
    EXPECT_EQ(at->Offset, 0u);
    EXPECT_EQ(at->OffsetHigh, 0u);
    EXPECT_EQ(length, 7u) << "the header's seven bytes";
    EXPECT_EQ(high, 0u);
    SetLastError(probeRefusal);
    return FALSE;
}

BOOL GrantProbe(HANDLE h, DWORD flags, DWORD reserved, DWORD length, DWORD high, LPOVERLAPPED at) {
    ++probes;
    return dos::os_default.LockFileEx(h, flags, reserved, length, high, at);
}

BOOL CountUnlock(HANDLE h, DWORD reserved, DWORD length, DWORD high, LPOVERLAPPED at) {
    ++probeUnlocks;
    return dos::os_default.UnlockFileEx(h, reserved, length, high, at);
}

int CountClose(int fd) {
    ++closes;
    return dos::os_default._close(fd);
}

// The probe through the system's calls: a sharing or lock violation refuses
// the open and closes its handle; any other failure (a file system or
// device without region locks) is no lock, and the open stands; a granted
// probe is let go at once. Each open that holds a file for writing adds
// these two calls, the lock and the unlock.
TEST_F(Win32, TheProbeRefusesTheOpenOnASharingOrLockViolationOnly) {
    dir.Write("EVENT.FD", "@\x80*\x06\x00\x00\x01");
    OsGuard guard;
    dos::os._close = CountClose;
    dos::os.LockFileEx = RefuseProbe;
    struct Row {
        DWORD code;
        bool refused;
    };
    for (const Row& row : {Row{ERROR_LOCK_VIOLATION, true}, Row{ERROR_SHARING_VIOLATION, true},
                           Row{ERROR_INVALID_FUNCTION, false}, Row{ERROR_NOT_SUPPORTED, false}}) {
        SCOPED_TRACE(row.code);
        probeRefusal = row.code;
        probes = closes = 0;
        int h = Open(path, dos::kOpenRdWr, dos::kShareDenyWr);
        EXPECT_EQ(probes, 1);
        if (row.refused) {
            EXPECT_TRUE(FailedWith(h, EACCES, static_cast<int>(row.code)));
            EXPECT_EQ(closes, 1) << "the refused handle is closed";
        } else {
            EXPECT_GE(h, 0);
            EXPECT_EQ(closes, 0);
            dos::close(h);
        }
    }
    dos::os.LockFileEx = GrantProbe;
    dos::os.UnlockFileEx = CountUnlock;
    probes = probeUnlocks = 0;
    int h = Open(path, dos::kOpenRdWr, dos::kShareDenyWr);
    ASSERT_GE(h, 0);
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(probeUnlocks, 1);
    dos::close(h);
    probes = probeUnlocks = 0;
    for (unsigned shflag : {dos::kShareDenyNo, dos::kShareDenyWr}) {
        int other = Open(path, shflag == dos::kShareDenyNo ? dos::kOpenRdWr : 0, shflag);
        EXPECT_GE(other, 0);
        dos::close(other);
    }
    EXPECT_EQ(probes, 0) << "no probe for an open that does not hold the file for writing";
    EXPECT_EQ(probeUnlocks, 0);
}

// A lock taken after the probe: Windows enforces region locks on every read
// and write, so the header's write fails (as the system fails it, EACCES
// with the lock violation). The change line has been printed; the failure is
// reported, the run's code is 5, and the file keeps its bytes.
int LockedRegionWrite(int fd, const void* buf, unsigned n) {
    if (fd <= 2) return dos::os_default._write(fd, buf, n);
    errno = EACCES;
    _doserrno = ERROR_LOCK_VIOLATION;
    return -1;
}

TEST_F(Win32, AHeaderLockedAfterTheProbeFailsTheWriteAndNothingIsWritten) {
    const std::string original = std::string("@\x80*\x06\x00\x00\x01", 7) + "DATA";
    dir.Write("EVENT.FD", original);
    const int16_t savedExit = SetFileErrExit(0);
    OutClear();
    OutAdd(&moStdout);
    NewHour = 7;
    NewMinute = 30;
    OsGuard guard;
    dos::os._write = LockedRegionWrite;
    int code = 0;
    std::string out;
    std::string err;
    {
        ConsoleCapture console;
        code = PatchEventFile(path.c_str());
        out = console.out;
        err = console.err;
    }
    OutClear();
    OutAdd(&moStdout);
    SetFileErrExit(savedExit);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(out, "changing @-event from 06:00 to 07:30 in " + path + "\n");
    EXPECT_NE(err.find("file \"" + path + "\" Write-F can't write\n"), std::string::npos) << err;
    EXPECT_NE(err.find("(errno 13, " + std::string(std::strerror(EACCES)) + ")"), std::string::npos)
        << err;
    EXPECT_EQ(dir.Read("EVENT.FD"), original);
}

// --- broken pipes ---------------------------------------------------------------------

// A pipe whose reader has gone: the system's three errors for it are each a
// broken pipe, EPIPE, with the system's own error number kept; another
// failure keeps its errno.
DWORD pipeError = 0;
int pipeErrno = 0;

int FailingPipeWrite(int, const void*, unsigned) {
    errno = pipeErrno;
    _doserrno = pipeError;
    return -1;
}

TEST(Win32Pipes, EveryWayAPipeLosesItsReaderIsABrokenPipe) {
    struct Row {
        DWORD code;
        int libraryErrno;
        int err;
    };
    const Row rows[] = {
        {ERROR_BROKEN_PIPE, EPIPE, EPIPE},
        {ERROR_NO_DATA, EINVAL, EPIPE},
        {ERROR_PIPE_NOT_CONNECTED, EINVAL, EPIPE},
        {ERROR_ACCESS_DENIED, EACCES, EACCES},
    };
    OsGuard guard;
    dos::os._write = FailingPipeWrite;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        pipeError = row.code;
        pipeErrno = row.libraryErrno;
        EXPECT_TRUE(FailedWith(dos::write(5, "x", 1), row.err, static_cast<int>(row.code)));
    }
}

// For real: the client end of a named pipe whose server has disconnected it
// (as Wine's pipe to a Unix reader that has gone) fails with
// ERROR_PIPE_NOT_CONNECTED.
TEST(Win32Pipes, APipeDisconnectedByItsReaderIsABrokenPipe) {
    const wchar_t* name = L"\\\\.\\pipe\\tornavel-half-test-disconnected";
    HANDLE server = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                     4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(DisconnectNamedPipe(server));
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(client), _O_WRONLY | _O_BINARY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(FailedWith(dos::write(fd, "line\n", 5), EPIPE, ERROR_PIPE_NOT_CONNECTED));
    _close(fd);
    CloseHandle(server);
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
    EXPECT_EQ(dos::max_path(), 32767u);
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
    moPath p("C:\\WORK\\EVENT.FD", kMoPathAsNamed);
    EXPECT_STREQ(p.full, "C:\\WORK\\EVENT.FD");
    EXPECT_STREQ(p.GetRoot(), "C:");
    EXPECT_STREQ(p.GetDir(), "C:\\WORK\\");
    EXPECT_STREQ(p.GetName(), "EVENT.FD");
    EXPECT_STREQ(p.GetBase(), "EVENT");
    EXPECT_STREQ(p.GetSuffix('.'), ".FD");

    moPath slashes("C:/WORK/EVENT.FD", kMoPathAsNamed);
    EXPECT_STREQ(slashes.full, "C:\\WORK\\EVENT.FD");
    EXPECT_STREQ(slashes.GetDir(), "C:\\WORK\\");

    moPath unc("\\\\SERVER\\SHARE\\EVENT.FD", kMoPathAsNamed);
    EXPECT_STREQ(unc.GetRoot(), "\\\\SERVER");
    EXPECT_STREQ(unc.GetDir(), "\\\\SERVER\\SHARE\\");

    moPath root("C:\\", kMoPathAsNamed);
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

// --- names in UTF-16 ------------------------------------------------------------------

const std::string kKir = "\xD0\x9A\xD0\xB8\xD1\x80.fd";    // Кир.fd
const std::string kKanji = "\xE6\xBC\xA2\xE5\xAD\x97.fd";  // 漢字.fd
const std::string kSmile = "\xF0\x9F\x98\x80.fd";          // 😀.fd
const std::string kLone = "\xED\xA0\x80.fd";               // a lone surrogate: no UTF-8 form

// Every name call of the half, each through dos::services, and what the system's
// wide entry received.
std::vector<std::wstring> received;

int RecordOpen(const wchar_t* path, int, int, int) {
    received.emplace_back(path);
    errno = ENOENT;
    return -1;
}
int RecordStat(const wchar_t* path, struct _stat64*) {
    received.emplace_back(path);
    errno = ENOENT;
    return -1;
}
int RecordUnlink(const wchar_t* path) {
    received.emplace_back(path);
    errno = ENOENT;
    return -1;
}
int RecordRename(const wchar_t* from, const wchar_t* to) {
    received.emplace_back(from);
    received.emplace_back(to);
    errno = ENOENT;
    return -1;
}
int RecordAccess(const wchar_t* path, int) {
    received.emplace_back(path);
    errno = ENOENT;
    return -1;
}
int RecordUtime(const wchar_t* path, struct __utimbuf64*) {
    received.emplace_back(path);
    errno = ENOENT;
    return -1;
}
intptr_t RecordFind(const wchar_t* path, struct _wfinddata64_t*) {
    received.emplace_back(path);
    errno = ENOENT;
    return -1;
}

void RecordNames() {
    dos::os._wsopen = RecordOpen;
    dos::os._wstat64 = RecordStat;
    dos::os._wunlink = RecordUnlink;
    dos::os._wrename = RecordRename;
    dos::os._waccess = RecordAccess;
    dos::os._wutime64 = RecordUtime;
    dos::os._wfindfirst64 = RecordFind;
}

// Each call that takes a name, with the name twice for rename.
void CallEveryNameService(const std::string& name) {
    dos::Stat st;
    dos::FindData rec = {};
    dos::sopen(name.c_str(), dos::kOpenRdWr | dos::kOpenBinary, dos::kShareDenyWr, dos::kPermRW);
    dos::stat(name.c_str(), &st);
    dos::unlink(name.c_str());
    dos::rename(name.c_str(), name.c_str());
    dos::access(name.c_str(), 0);
    dos::utime(name.c_str(), nullptr);
    dos::findfirst(name.c_str(), 0, &rec);
}

constexpr size_t kNameCalls = 8;

// The system gets every name in UTF-16, an absolute one of 260 units or
// more with the long-path prefix (which old Windows needs to go beyond its
// limit of 260, though Wine does not).
TEST(Win32Names, TheWideCallsGetUtf16AndLongNamesTheLongPathPrefix) {
    const std::string deep = "C:\\" + std::string(150, 'a') + "\\" + std::string(150, 'b');
    struct Row {
        std::string name;
        std::wstring system;
    };
    const Row rows[] = {
        {"C:\\fd\\" + kKir, L"C:\\fd\\\u041A\u0438\u0440.fd"},
        {kSmile, L"\xD83D\xDE00.fd"},
        {deep + "\\ev*.fd", L"\\\\?\\" + WideText(deep) + L"\\ev*.fd"},
        {"\\\\srv\\fd\\" + std::string(300, 'c'),
         L"\\\\?\\UNC\\srv\\fd\\" + std::wstring(300, L'c')},
        {"\\\\?\\" + deep, L"\\\\?\\" + WideText(deep)},
        {std::string(300, 'r'), std::wstring(300, L'r')},
    };
    OsGuard guard;
    RecordNames();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.substr(0, 40));
        received.clear();
        CallEveryNameService(row.name);
        ASSERT_EQ(received.size(), kNameCalls);
        for (const std::wstring& got : received) EXPECT_TRUE(got == row.system);
    }
}

// A text that is not UTF-8 (a lone surrogate from the command line) names no
// file: every call fails before it reaches the system, with EILSEQ and the
// DOS error "invalid name".
TEST(Win32Names, ATextThatIsNotUtf8ReachesNoFile) {
    OsGuard guard;
    RecordNames();
    received.clear();
    for (const std::string& name : {kLone, std::string("C:\\\xFF.fd"), std::string("ab\xC3")}) {
        errno = 0;
        dos::Stat st;
        EXPECT_TRUE(FailedWith(dos::sopen(name.c_str(), dos::kOpenRdWr, dos::kShareDenyWr, 0),
                               EILSEQ, 123));
        EXPECT_TRUE(FailedWith(dos::stat(name.c_str(), &st), EILSEQ, 123));
        EXPECT_TRUE(FailedWith(dos::rename("x.fd", name.c_str()), EILSEQ, 123));
        dos::FindData rec = {};
        EXPECT_TRUE(FailedWith(dos::findfirst(name.c_str(), 0, &rec), EILSEQ, 123));
        EXPECT_EQ(rec.state, nullptr);
        EXPECT_EQ(dos::chdir(name.c_str()), -1);
    }
    EXPECT_TRUE(received.empty()) << "the system was given a name";
}

// Names outside any code page, on disk: created, found (in UTF-8), opened,
// renamed and deleted by their own names, and seen so by the system.
TEST_F(Win32, NamesOutsideTheCodePageReachTheirOwnFiles) {
    for (const std::string& name : {std::string("abc.fd"), kKir, kKanji, kSmile}) {
        int h = dos::sopen(name.c_str(), dos::kOpenRdWr | dos::kOpenCreate | dos::kOpenBinary,
                           dos::kShareDenyWr, dos::kPermRW);
        ASSERT_GE(h, 0) << name;
        ASSERT_EQ(dos::write(h, name.c_str(), static_cast<unsigned>(name.size())),
                  static_cast<int>(name.size()));
        ASSERT_EQ(dos::close(h), 0);
    }
    Strings found;
    dos::FindData rec = {};
    for (int r = dos::findfirst("*.fd", 0, &rec); r == 0; r = dos::findnext(&rec)) {
        found.push_back(rec.name);
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Strings{"abc.fd", kKir, kKanji, kSmile}));
    found.clear();
    for (int r = dos::findfirst("?\xD0\xB8?.fd", 0, &rec); r == 0; r = dos::findnext(&rec)) {
        found.push_back(rec.name);
    }
    EXPECT_EQ(found, Strings{kKir}) << "'?' is one character, however many bytes";

    // The system sees the same names in UTF-16, with what each file holds.
    for (const std::string& name : {kKir, kKanji, kSmile}) {
        FILE* f = _wfopen(WideText(dir.path().string() + "\\" + name).c_str(), L"rb");
        ASSERT_NE(f, nullptr) << name;
        char buf[32] = {};
        size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        EXPECT_EQ(std::string(buf, n), name);
        dos::Stat st;
        ASSERT_EQ(dos::stat(name.c_str(), &st), 0) << name;
        EXPECT_EQ(st.size, static_cast<int32_t>(name.size()));
    }
    ASSERT_EQ(dos::rename(kKir.c_str(), kKanji.c_str()), -1) << "no file is replaced";
    ASSERT_EQ(dos::unlink(kKanji.c_str()), 0);
    ASSERT_EQ(dos::rename(kKir.c_str(), kKanji.c_str()), 0);
    EXPECT_EQ(dos::access(kKir.c_str(), 0), -1);
    EXPECT_EQ(dos::access(kKanji.c_str(), 0), 0);

    // The current directory comes back in UTF-8 too.
    const std::string sub = "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";  // Папка
    ASSERT_TRUE(CreateDirectoryW(WideText(dir.path().string() + "\\" + sub).c_str(), nullptr));
    ASSERT_EQ(dos::chdir(sub.c_str()), 0);
    char cwd[512];
    ASSERT_EQ(dos::getcwd(cwd, sizeof cwd), cwd);
    EXPECT_EQ(std::string(cwd), dir.path().string() + "\\" + sub);
    EXPECT_EQ(dos::getcwd(cwd, dir.path().string().size() + 5), nullptr) << "too small in bytes";
    EXPECT_EQ(errno, ERANGE);
    std::string resolved = Resolve(kSmile.c_str(), 512);
    EXPECT_EQ(resolved, dir.path().string() + "\\" + sub + "\\" + kSmile);
}

// A folder deeper than 260 characters: the current directory, a relative
// name in it and an absolute pattern all reach it.
TEST_F(Win32, AFolderDeeperThanTheOldLimit) {
    std::string deep = dir.path().string();
    for (char c : {'a', 'b', 'c'}) {
        deep += "\\" + std::string(100, c);
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + WideText(deep)).c_str(), nullptr));
    }
    ASSERT_GT(deep.size(), 300u);
    ASSERT_EQ(dos::chdir(deep.c_str()), 0);
    char cwd[1024];
    ASSERT_EQ(dos::getcwd(cwd, sizeof cwd), cwd);
    EXPECT_EQ(std::string(cwd), deep);
    int h = dos::sopen("ev1.fd", dos::kOpenRdWr | dos::kOpenCreate | dos::kOpenBinary,
                       dos::kShareDenyWr, dos::kPermRW);
    ASSERT_GE(h, 0);
    dos::close(h);
    moPath p("ev1.fd", kMoPathAsNamed);
    EXPECT_EQ(std::string(p.full), deep + "\\ev1.fd");
    dos::FindData rec = {};
    ASSERT_EQ(dos::findfirst((deep + "\\ev*.fd").c_str(), 0, &rec), 0);
    EXPECT_STREQ(rec.name, "ev1.fd");
    dos::findclose(&rec);
    ASSERT_EQ(dos::chdir(saved.string().c_str()), 0);
    ASSERT_EQ(dos::unlink((deep + "\\ev1.fd").c_str()), 0);
}

// --- the console ----------------------------------------------------------------------

std::wstring shown;

BOOL AnyConsole(HANDLE, LPDWORD mode) {
    *mode = 0;
    return TRUE;
}

BOOL ShowOnConsole(HANDLE, const VOID* text, DWORD n, LPDWORD put, LPVOID) {
    shown.append(static_cast<const wchar_t*>(text), n);
    *put = n;
    return TRUE;
}

// On a console, text goes out by the console's wide output, converted from
// UTF-8, with CR LF for LF as in text mode: the channels' writes and the
// straight output to a standard stream alike; a sequence cut by the end of
// one write is completed by the next; a byte that is no UTF-8 shows as
// U+FFFD. A file gets its bytes.
TEST_F(Win32, TextForAConsoleGoesOutAsWideText) {
    OsGuard guard;
    dos::os.GetConsoleMode = AnyConsole;
    dos::os.WriteConsoleW = ShowOnConsole;
    shown.clear();
    const std::string line = "changing @-event in C:\\" + kKir + "\n";
    EXPECT_EQ(dos::write(1, line.c_str(), static_cast<unsigned>(line.size())),
              static_cast<int>(line.size()));
    EXPECT_TRUE(shown == L"changing @-event in C:\\\u041A\u0438\u0440.fd\r\n");
    shown.clear();
    EXPECT_EQ(dos::write(2, "\xF0\x9F", 2), 2);
    EXPECT_EQ(dos::write(2, "\x98", 1), 1);
    EXPECT_TRUE(shown.empty()) << "the cut emoji waits for its end";
    EXPECT_EQ(dos::write(2, "\x80!\xFF\n", 4), 4);
    EXPECT_TRUE(shown == L"\xD83D\xDE00!\uFFFD\r\n");
    shown.clear();
    dos::fprintf(stderr, "%s renamed to %s\n", "Tornavel", kKanji.c_str());
    dos::printf("Usage: %s\n", kSmile.c_str());
    dos::fputs("a", stdout);
    dos::fputc('\n', stdout);
    EXPECT_TRUE(shown == L"Tornavel renamed to \u6F22\u5B57.fd\r\nUsage: \xD83D\xDE00.fd\r\na\r\n");

    shown.clear();
    int h = dos::sopen("EVENT.FD", dos::kOpenRdWr | dos::kOpenCreate | dos::kOpenBinary,
                       dos::kShareDenyWr, dos::kPermRW);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::write(h, kKir.c_str(), static_cast<unsigned>(kKir.size())),
              static_cast<int>(kKir.size()));
    dos::close(h);
    EXPECT_TRUE(shown.empty()) << "a file is no console";
    EXPECT_EQ(dir.Read("EVENT.FD"), kKir);
}

DWORD refusal = 0;

BOOL RefuseConsole(HANDLE, const VOID*, DWORD, LPDWORD put, LPVOID) {
    *put = 0;
    SetLastError(refusal);
    return FALSE;
}

// A console that refuses the text fails the write with the system's error,
// for the channels (-1, so the report names the console) and for the
// straight output (EOF) alike.
TEST(Win32ConsoleText, AConsoleThatRefusesTheTextFailsTheWrite) {
    OsGuard guard;
    dos::os.GetConsoleMode = AnyConsole;
    dos::os.WriteConsoleW = RefuseConsole;
    struct Row {
        DWORD code;
        int err;
    };
    for (const Row& row : {Row{ERROR_INVALID_HANDLE, EBADF}, Row{ERROR_GEN_FAILURE, EIO}}) {
        refusal = row.code;
        EXPECT_TRUE(FailedWith(dos::write(2, "line\n", 5), row.err, static_cast<int>(row.code)));
        EXPECT_EQ(dos::fputs("line\n", stderr), EOF);
    }
}

// Off a console the standard streams take the UTF-8 bytes as they are.
TEST(Win32ConsoleText, StandardStreamsOffAConsoleTakeTheBytes) {
    if (std::getenv("TORNAVEL_STREAMS_CHILD") != nullptr) {
        dos::fprintf(stdout, "%s|", kKir.c_str());
        dos::fputs(kSmile.c_str(), stdout);
        dos::fputc('\n', stdout);
        std::fflush(stdout);
        std::_Exit(0);
    }
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    RunOptions options;
    options.env = {"TORNAVEL_STREAMS_CHILD=1"};
    RunResult r = RunProgram(
        {self, "--gtest_filter=Win32ConsoleText.StandardStreamsOffAConsoleTakeTheBytes"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(kKir + "|" + kSmile + "\n"), std::string::npos) << r.out;
}

// --- the UTF-16 command line --------------------------------------------------------

const wchar_t* TypedLine() {
    return L"tornavel 7 \xD800.fd \xD800?.fd \u041A\u0438\u0440.fd ?.fd \"?.fd\"";
}

// The vector comes from the UTF-16 line: every character as typed, in UTF-8;
// a lone surrogate stays apart and never becomes a wild card; a typed '?'
// matches one character of any name.
TEST_F(Win32, ArgumentsComeFromTheUtf16CommandLine) {
    for (const std::string& name : {std::string("x.fd"), std::string("\xD0\xAF.fd"), kKir}) {
        dir.Write(name == "x.fd" ? name : "tmp", "");
        if (name != "x.fd") {
            ASSERT_TRUE(MoveFileW(WideText(dir.File("tmp")).c_str(),
                                  WideText(dir.path().string() + "\\" + name).c_str()));
        }
    }
    OsGuard guard;
    dos::os.GetCommandLineW = [] { return const_cast<LPWSTR>(TypedLine()); };
    int argc = 0;
    char** argv = nullptr;
    dos::args(&argc, &argv);
    Strings got(argv, argv + argc);
    EXPECT_EQ(got, (Strings{"tornavel", "7", kLone, "\xED\xA0\x80?.fd", kKir, "x.fd", "\xD0\xAF.fd",
                            "?.fd"}));
    EXPECT_EQ(argv[argc], nullptr);
}

// --- character devices --------------------------------------------------------------

// A character device other than the null device is no file: opened to be
// read (as an event file is), it reads as empty at once instead of waiting
// for a serial line or the keyboard; a console could not even be opened for
// reading and writing.
TEST(Win32Devices, CharacterDevicesReadAsEmpty) {
    for (const char* name :
         {"\\\\.\\COM1", "\\\\.\\aux", "\\\\.\\CON", "\\\\.\\con:", "\\\\.\\PRN", "\\\\.\\LPT1",
          "\\\\.\\COM9", "\\\\.\\NUL", "\\\\.\\CONIN$", "\\\\.\\conout$", "\\\\.\\CoNiN$:"}) {
        SCOPED_TRACE(name);
        auto start = std::chrono::steady_clock::now();
        for (unsigned oflag : {dos::kOpenRdWr | dos::kOpenBinary, 0u}) {
            int h = dos::sopen(name, oflag, dos::kShareDenyWr, dos::kPermRW);
            ASSERT_GE(h, 0) << "oflag " << oflag << ", errno " << errno;
            char buf[7];
            EXPECT_EQ(dos::read(h, buf, sizeof buf), 0);
            EXPECT_EQ(dos::close(h), 0);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    moPath com("com1.fd", kMoPathAsNamed);
    EXPECT_STREQ(com.full, "\\\\.\\com1") << "the resolution names the device";
}

std::vector<std::wstring> opened;

std::string Utf8(const std::wstring& text) {
    char buf[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buf, sizeof buf - 1, nullptr, nullptr);
    return buf;
}

int RecordOpenAndOpen(const wchar_t* path, int oflag, int shflag, int pmode) {
    opened.emplace_back(path);
    return dos::os_default._wsopen(path, oflag, shflag, pmode);
}

// The console's input and output, by any name the system gives them, are
// never opened to be read: a read from the console's input would wait for
// a typed line. The null device is opened in their place. A log (opened for
// writing alone) reaches the console itself.
TEST(Win32Devices, TheConsoleIsNotOpenedToBeRead) {
    OsGuard guard;
    dos::os._wsopen = RecordOpenAndOpen;
    for (const char* name : {"CONIN$", "conout$", "C:\\x\\Conin$.fd", "\\\\.\\CONIN$"}) {
        SCOPED_TRACE(name);
        moPath p(name, kMoPathAsNamed);
        opened.clear();
        int h =
            dos::sopen(p.full, dos::kOpenRdWr | dos::kOpenBinary, dos::kShareDenyWr, dos::kPermRW);
        ASSERT_GE(h, 0) << p.full;
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_TRUE(opened[0] == L"NUL") << Utf8(opened[0]);
        char buf[7];
        EXPECT_EQ(dos::read(h, buf, sizeof buf), 0);
        EXPECT_EQ(dos::close(h), 0);
    }
    opened.clear();
    int log = dos::sopen("\\\\.\\CONOUT$", dos::kOpenWrOnly | dos::kOpenAppend | dos::kOpenCreate,
                         dos::kShareDenyWr, dos::kPermRW);
    EXPECT_TRUE(opened == std::vector<std::wstring>{L"\\\\.\\CONOUT$"});
    if (log >= 0) dos::close(log);
}

// --- the current directory of another drive -----------------------------------------

// The system's rule: the full path of "X:.", which the command prompt's
// "=X:" variable gives after "cd X:\dir" from another drive. The current
// drive here is not C: (Wine's is Z:).
TEST(Win32Drives, AnotherDrivesCurrentDirectoryIsTheSystems) {
    char cwd[MAX_PATH];
    ASSERT_NE(dos::getcwd(cwd, sizeof cwd), nullptr);
    if (cwd[0] == 'C' || cwd[0] == 'c') GTEST_SKIP() << "the test runs on drive C: (" << cwd << ")";
    ASSERT_TRUE(SetEnvironmentVariableW(L"=C:", L"C:\\windows"));
    moPath p("C:nonexist.fd", kMoPathAsNamed);
    EXPECT_STREQ(p.full, "C:\\windows\\nonexist.fd");
    char buf[MAX_PATH];
    EXPECT_STREQ(dos::getdcwd(3, buf, sizeof buf), "C:\\windows");
    ASSERT_TRUE(SetEnvironmentVariableW(L"=C:", nullptr));
    moPath root("C:nonexist.fd", kMoPathAsNamed);
    EXPECT_STREQ(root.full, "C:\\nonexist.fd") << "without the variable, the drive's root";
}

std::wstring asked;
std::wstring answer;

DWORD AnswerFullPath(LPCWSTR path, DWORD size, LPWSTR buf, LPWSTR* name) {
    asked = path;
    if (name != nullptr) *name = nullptr;
    if (answer.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (size <= answer.size()) return static_cast<DWORD>(answer.size() + 1);
    std::wcscpy(buf, answer.c_str());
    return static_cast<DWORD>(answer.size());
}

DWORD DrivesCAndQ() {
    return (1u << 2) | (1u << 16);
}

// Through the system's calls: the drive's full path of "X:.", also when it
// is longer than the old limit of 260; the system's failure; a drive that
// does not exist fails without asking, EACCES with "invalid drive".
TEST(Win32Drives, TheFullPathOfTheDrivesDotThroughTheSystemsCalls) {
    char cwd[MAX_PATH];
    ASSERT_NE(dos::getcwd(cwd, sizeof cwd), nullptr);
    if (cwd[0] == 'Q' || cwd[0] == 'q') GTEST_SKIP() << "the test runs on drive Q:";
    OsGuard guard;
    dos::os.GetLogicalDrives = DrivesCAndQ;
    dos::os.GetFullPathNameW = AnswerFullPath;
    const std::wstring deep = L"Q:\\" + std::wstring(300, L'd');
    std::vector<char> buf(1024);
    answer = L"Q:\\fd\\nodes";
    moPath p("q:ev.fd", kMoPathAsNamed);
    EXPECT_TRUE(asked == L"Q:.");
    EXPECT_STREQ(p.full, "Q:\\fd\\nodes\\ev.fd");
    answer = deep;
    EXPECT_STREQ(dos::getdcwd(17, buf.data(), buf.size()),
                 ("Q:\\" + std::string(300, 'd')).c_str());
    answer.clear();
    EXPECT_EQ(dos::getdcwd(17, buf.data(), buf.size()), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(dos::doserrno, ERROR_PATH_NOT_FOUND);
    asked.clear();
    EXPECT_EQ(dos::getdcwd(18, buf.data(), buf.size()), nullptr) << "R: is not there";
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(dos::doserrno, 15);
    EXPECT_TRUE(asked.empty());
}

}  // namespace
