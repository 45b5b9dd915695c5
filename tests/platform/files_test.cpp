// Handle-level file calls: open flags, DOS sharing, read, write, seek,
// close, commit, change of length and region locking.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/time.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/dos.h"
#include "support/child.h"
#include "support/compat.h"
#include "support/dos_calls.h"
#include "support/temp_dir.h"

namespace {

using dos::kOpenAppend;
using dos::kOpenBinary;
using dos::kOpenCreate;
using dos::kOpenExcl;
using dos::kOpenRdWr;
using dos::kOpenTrunc;
using dos::kOpenWrOnly;
using dos::kShareDenyNo;
using dos::kShareDenyRW;
using dos::kShareDenyWr;

constexpr unsigned kRdOnly = 0;

#ifdef _WIN32
// The system's own numbers: a missing directory on the way is "path not
// found", a read or write that the open mode does not allow is "access
// denied".
constexpr int kDosErrMissingDir = dos::kDosErrPathNotFound;
constexpr int kDosErrWrongMode = dos::kDosErrAccessDenied;
#else
constexpr int kDosErrMissingDir = dos::kDosErrFileNotFound;
constexpr int kDosErrWrongMode = dos::kDosErrBadHandle;
#endif

class Files : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.File("data.bin");
};

// --- open flags --------------------------------------------------------------

TEST_F(Files, CreateMakesAFileReadableAndWritableByItsOwner) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits and umask";
#else
    mode_t old = ::umask(022);
    int h = Open(path, kOpenRdWr | kOpenCreate);
    ::umask(old);
    ASSERT_GE(h, 0);
    struct stat st;
    ASSERT_EQ(::fstat(h, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(dos::close(h), 0);
#endif
}

TEST_F(Files, MissingFileWithoutCreateIsNotFound) {
    EXPECT_TRUE(FailedWith(Open(path, kOpenRdWr), ENOENT, 2));
    EXPECT_TRUE(
        FailedWith(Open(dir.File("no/such"), kOpenRdWr | kOpenCreate), ENOENT, kDosErrMissingDir));
}

TEST_F(Files, ExclusiveCreateRefusesAnExistingFile) {
    dir.Write("data.bin", "keep");
    EXPECT_TRUE(FailedWith(Open(path, kOpenRdWr | kOpenCreate | kOpenExcl), EEXIST, 80));
    EXPECT_EQ(dir.Read("data.bin"), "keep");
    std::string fresh = dir.File("fresh");
    int h = Open(fresh, kOpenRdWr | kOpenCreate | kOpenExcl | kOpenTrunc);
    ASSERT_GE(h, 0);
    dos::close(h);
}

TEST_F(Files, AppendWritesAtTheEnd) {
    dir.Write("data.bin", "abc");
    int h = Open(path, kOpenWrOnly | kOpenAppend);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos::lseek(h, 0, 0), 0);
    EXPECT_EQ(dos::write(h, "de", 2), 2);
    dos::close(h);
    EXPECT_EQ(dir.Read("data.bin"), "abcde");
}

TEST_F(Files, TruncateEmptiesTheFile) {
    dir.Write("data.bin", "old contents");
    int h = Open(path, kOpenRdWr | kOpenTrunc, kShareDenyWr);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::lseek(h, 0, 2), 0);
    dos::close(h);
    EXPECT_EQ(dir.Read("data.bin"), "");
}

struct AccessRow {
    unsigned oflag;
    bool canRead;
    bool canWrite;
};

TEST_F(Files, AccessModesAllowWhatTheyName) {
    const AccessRow rows[] = {
        {kRdOnly, true, false}, {kOpenWrOnly, false, true}, {kOpenRdWr, true, true}};
    for (const AccessRow& row : rows) {
        dir.Write("data.bin", "xyz");
        int h = Open(path, row.oflag);
        ASSERT_GE(h, 0);
        char c;
        int r = dos::read(h, &c, 1);
        if (row.canRead) {
            EXPECT_EQ(r, 1);
        } else {
            EXPECT_TRUE(FailedWith(r, EBADF, kDosErrWrongMode)) << row.oflag;
        }
        r = dos::write(h, "q", 1);
        if (row.canWrite) {
            EXPECT_EQ(r, 1);
        } else {
            EXPECT_TRUE(FailedWith(r, EBADF, kDosErrWrongMode)) << row.oflag;
        }
        dos::close(h);
    }
}

TEST_F(Files, HandleIsClosedOnExec) {
#ifdef _WIN32
    GTEST_SKIP() << "close-on-exec is a POSIX handle flag (the Win32 half opens with _O_NOINHERIT)";
#else
    dir.Write("data.bin", "");
    int h = Open(path, kRdOnly);
    ASSERT_GE(h, 0);
    EXPECT_NE(::fcntl(h, F_GETFD) & FD_CLOEXEC, 0);
    dos::close(h);
#endif
}

// Neither the open of a FIFO without a writer nor its read may block.
TEST_F(Files, FifoNeverBlocksOpenOrRead) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs are POSIX-only";
#else
    std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int h = Open(fifo, kRdOnly, kShareDenyNo);
    ASSERT_GE(h, 0);
    char buf[8];
    EXPECT_EQ(dos::read(h, buf, sizeof buf), 0);
    dos::close(h);
#endif
}

TEST_F(Files, PermissionFailureIsAccessDenied) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork() and setuid()";
#else
    dir.Write("data.bin", "x");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_TRUE(ChildExited(RunInChild([&] {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
        return ExitCodeFor(FailedWith(Open(path, kRdOnly), EACCES, 5));
    })));
#endif
}

// --- sharing -------------------------------------------------------------------

struct ShareRow {
    unsigned firstOflag, firstShare;
    unsigned secondOflag, secondShare;
    bool secondOpens;
};

const ShareRow kShareRows[] = {
    {kOpenRdWr, kShareDenyWr, kOpenRdWr, kShareDenyWr, false},
    {kOpenRdWr, kShareDenyWr, kRdOnly, kShareDenyWr, false},
    {kOpenRdWr, kShareDenyWr, kRdOnly, kShareDenyNo, true},
    {kOpenWrOnly, kShareDenyWr, kRdOnly, kShareDenyWr, false},
    {kOpenRdWr, kShareDenyRW, kOpenRdWr, kShareDenyRW, false},
    {kOpenRdWr, kShareDenyRW, kRdOnly, kShareDenyWr, false},
    {kRdOnly, kShareDenyWr, kRdOnly, kShareDenyWr, true},
    {kRdOnly, kShareDenyWr, kOpenRdWr, kShareDenyWr, false},
    {kRdOnly, kShareDenyWr, kOpenWrOnly, kShareDenyRW, false},
    {kOpenRdWr, kShareDenyNo, kOpenRdWr, kShareDenyNo, true},
};

// Open-file-description locks conflict between handles of one process too.
TEST_F(Files, SharingModesBetweenHandles) {
    dir.Write("data.bin", "content");
    for (const ShareRow& row : kShareRows) {
        SCOPED_TRACE(::testing::Message()
                     << "first " << row.firstOflag << "/" << row.firstShare << " second "
                     << row.secondOflag << "/" << row.secondShare);
        int first = Open(path, row.firstOflag, row.firstShare);
        ASSERT_GE(first, 0);
        int second = Open(path, row.secondOflag, row.secondShare);
        if (row.secondOpens) {
            EXPECT_GE(second, 0);
            dos::close(second);
        } else {
            EXPECT_TRUE(FailedWith(second, EACCES, dos::kDosErrSharingViolation));
        }
        ASSERT_EQ(dos::close(first), 0);
        second = Open(path, row.secondOflag, row.secondShare);
        EXPECT_GE(second, 0) << "after the first handle closed";
        dos::close(second);
    }
}

TEST_F(Files, SharingViolationInAnotherProcess) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork(); win32_test covers handles of one process and another process";
#else
    dir.Write("data.bin", "content");
    int holder = Open(path, kOpenRdWr, kShareDenyWr);
    ASSERT_GE(holder, 0);
    EXPECT_TRUE(ChildExited(RunInChild(
        [&] { return ExitCodeFor(FailedWith(Open(path, kOpenRdWr, kShareDenyWr), EACCES, 32)); })));
    EXPECT_TRUE(
        ChildExited(RunInChild([&] { return Open(path, kRdOnly, kShareDenyNo) >= 0 ? 0 : 1; })));
    ASSERT_EQ(dos::close(holder), 0);
    EXPECT_TRUE(
        ChildExited(RunInChild([&] { return Open(path, kOpenRdWr, kShareDenyWr) >= 0 ? 0 : 1; })));
#endif
}

// A refused open must not cut the file that another handle holds.
TEST_F(Files, TruncateWaitsForTheSharingLock) {
    dir.Write("data.bin", "precious");
    int holder = Open(path, kOpenRdWr, kShareDenyWr);
    ASSERT_GE(holder, 0);
    EXPECT_TRUE(FailedWith(Open(path, kOpenRdWr | kOpenTrunc, kShareDenyWr), EACCES, 32));
    EXPECT_TRUE(
        FailedWith(Open(path, kOpenWrOnly | kOpenCreate | kOpenTrunc, kShareDenyRW), EACCES, 32));
    dos::close(holder);
    EXPECT_EQ(dir.Read("data.bin"), "precious");
}

// --- read and write ------------------------------------------------------------

TEST_F(Files, ReadGivesZeroAtTheEnd) {
    dir.Write("data.bin", "hello");
    int h = Open(path, kRdOnly);
    char buf[16];
    EXPECT_EQ(dos::read(h, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(dos::read(h, buf, sizeof buf), 0);
    dos::close(h);
    EXPECT_TRUE(FailedWith(dos::read(h, buf, 1), EBADF, 6));
}

TEST_F(Files, FullDeviceFailsBeforeTheFirstByte) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    int h = Open("/dev/full", kOpenWrOnly);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(FailedWith(dos::write(h, "abc", 3), ENOSPC, 39));
    dos::close(h);
}

// At the file-size limit the kernel writes part of the block and then fails:
// the count written so far is the result, not an error.
TEST_F(Files, ShortWriteAtTheSizeLimitReturnsTheCount) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork() and RLIMIT_FSIZE";
#else
    EXPECT_TRUE(ChildExited(RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 10;
        int h = Open(path, kOpenRdWr | kOpenCreate);
        if (h < 0) return 11;
        std::string block(3000, 'x');
        if (dos::write(h, block.data(), 3000) != 1000) return 12;
        if (!FailedWith(dos::write(h, "y", 1), EFBIG, 39)) return 13;
        return dos::lseek(h, 0, 1) == 1000 ? 0 : 14;
    })));
#endif
}

#ifndef _WIN32
std::atomic<int> alarms{0};
void OnAlarm(int) {
    ++alarms;
}

// Signals interrupt the blocked writes and reads on a pipe, so the kernel
// returns partial counts and EINTR; the caller still sees one whole transfer.
class Interrupted : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(fds), 0);
        ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
        struct sigaction sa = {};
        sa.sa_handler = OnAlarm;  // no SA_RESTART: interrupted calls return
        ::sigaction(SIGALRM, &sa, &oldAction);
        alarms = 0;
        struct itimerval it = {{0, 300}, {0, 300}};
        ::setitimer(ITIMER_REAL, &it, nullptr);
    }
    void TearDown() override {
        struct itimerval off = {};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &oldAction, nullptr);
        if (fds[0] >= 0) ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
    static void BlockAlarm() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGALRM);
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }

    int fds[2] = {-1, -1};
    struct sigaction oldAction = {};
};

#else
class Interrupted : public ::testing::Test {};
#endif

TEST_F(Interrupted, WriteLoopsOverPartialWrites) {
#ifdef _WIN32
    GTEST_SKIP() << "signals interrupting system calls are POSIX-only";
#else
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
    std::string got;
    std::thread reader([&] {
        BlockAlarm();
        char buf[1000];
        for (;;) {
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    int n = dos::write(fds[1], data.data(), static_cast<unsigned>(data.size()));
    int signals = alarms;
    ::close(fds[1]);
    fds[1] = -1;
    reader.join();
    EXPECT_EQ(n, static_cast<int>(data.size()));
    EXPECT_TRUE(got == data) << "received " << got.size() << " bytes";
    EXPECT_GT(signals, 0) << "the write was never interrupted";
#endif
}

TEST_F(Interrupted, ReadRetriesAfterASignal) {
#ifdef _WIN32
    GTEST_SKIP() << "signals interrupting system calls are POSIX-only";
#else
    std::thread writer([&] {
        BlockAlarm();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::write(fds[1], "hello", 5), 5);
    });
    char buf[16];
    int n = dos::read(fds[0], buf, sizeof buf);
    int signals = alarms;
    writer.join();
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_GT(signals, 0);
#endif
}

// --- seek, length, commit, close ------------------------------------------------

TEST_F(Files, SeekOrigins) {
    dir.Write("data.bin", std::string(100, 'a'));
    int h = Open(path, kOpenRdWr);
    ASSERT_GE(h, 0);
    struct Row {
        int32_t offs;
        int org;
        int32_t result;
    };
    const Row rows[] = {{10, 0, 10}, {5, 1, 15},    {0, 1, 15},    {-10, 2, 90},
                        {0, 1, 90},  {200, 0, 200}, {-300, 1, -1}, {0, 3, -1}};
    for (const Row& row : rows) {
        int32_t r = dos::lseek(h, row.offs, row.org);
        EXPECT_EQ(r, row.result) << row.offs << " from " << row.org;
        if (row.result == -1) {
            EXPECT_EQ(errno, EINVAL);
#ifdef _WIN32
            // The system refuses a negative position with its own number.
            EXPECT_EQ(dos::doserrno, row.org == 3 ? 87 : 131);
#else
            EXPECT_EQ(dos::doserrno, 87);
#endif
        }
    }
    dos::close(h);
}

TEST_F(Files, PositionsBeyond2GiBFailWithOverflow) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
#ifdef _WIN32
    int grown = ::_chsize_s(fd, int64_t{3} << 30);
#else
    int grown = ::ftruncate(fd, int64_t{3} << 30);
#endif
    if (grown != 0) {
        ::close(fd);
        GTEST_SKIP() << "no sparse 3 GiB file here";
    }
    ::close(fd);
    int h = Open(path, kOpenRdWr, kShareDenyWr);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos::lseek(h, 100, 0), 100);
    EXPECT_TRUE(FailedWith(dos::lseek(h, 0, 2), EOVERFLOW, 87));
    EXPECT_EQ(dos::lseek(h, 0, 1), 100) << "a refused seek leaves the position";
    ASSERT_EQ(dos::lseek(h, INT32_MAX, 0), INT32_MAX);
    EXPECT_TRUE(FailedWith(dos::lseek(h, 1, 1), EOVERFLOW, 87));
    EXPECT_EQ(dos::lseek(h, 0, 1), INT32_MAX);
    EXPECT_EQ(dos::lseek(h, -INT32_MAX, 1), 0);
    dos::Stat st;
    EXPECT_TRUE(FailedWith(dos::fstat(h, &st), EOVERFLOW, 87));
    EXPECT_TRUE(FailedWith(dos::stat(path.c_str(), &st), EOVERFLOW, 87));
    dos::close(h);
}

TEST_F(Files, ChsizeExtendsWithZerosAndCutsWithoutMoving) {
    dir.Write("data.bin", "abcdef");
    int h = Open(path, kOpenRdWr);
    ASSERT_EQ(dos::lseek(h, 2, 0), 2);
    EXPECT_EQ(dos::chsize(h, 10), 0);
    EXPECT_EQ(dos::lseek(h, 0, 1), 2);
    EXPECT_EQ(dir.Read("data.bin"), std::string("abcdef\0\0\0\0", 10));
    EXPECT_EQ(dos::chsize(h, 3), 0);
    EXPECT_EQ(dos::lseek(h, 0, 1), 2);
    EXPECT_EQ(dir.Read("data.bin"), "abc");
    EXPECT_TRUE(FailedWith(dos::chsize(h, -1), EINVAL, 87));
    dos::close(h);
    int ro = Open(path, kRdOnly);
    EXPECT_EQ(dos::chsize(ro, 0), -1);
    dos::close(ro);
    EXPECT_EQ(dir.Read("data.bin"), "abc");
}

TEST_F(Files, CommitAndCloseReportBadHandles) {
    int h = Open(path, kOpenRdWr | kOpenCreate);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::write(h, "x", 1), 1);
    EXPECT_EQ(dos::commit(h), 0);
    EXPECT_EQ(dos::close(h), 0);
    EXPECT_TRUE(FailedWith(dos::commit(h), EBADF, 6));
    EXPECT_TRUE(FailedWith(dos::close(h), EBADF, 6));
}

TEST_F(Files, CommitOfAPipeSucceeds) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(dos::commit(fds[1]), 0);
    ::close(fds[0]);
    ::close(fds[1]);
}

// --- region locking -----------------------------------------------------------------

#ifndef _WIN32
// Locks `count` bytes at `pos` through a handle of its own (in a child process).
int LockAt(const std::string& path, int32_t pos, int mode, int32_t count) {
    int h = Open(path, kOpenRdWr);
    if (h < 0 || dos::lseek(h, pos, 0) != pos) return -2;
    return dos::locking(h, mode, count);
}
#endif

TEST_F(Files, LockingBetweenProcesses) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork(); win32_test covers handles of one process and another process";
#else
    dir.Write("data.bin", std::string(100, 'a'));
    int h = Open(path, kOpenRdWr);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos::lseek(h, 10, 0), 10);
    ASSERT_EQ(dos::locking(h, dos::kLockNoWait, 20), 0);
    EXPECT_EQ(dos::lseek(h, 0, 1), 10) << "locking does not move the handle";
    for (int mode : {dos::kLockNoWait, dos::kLockReadNoWait}) {
        EXPECT_TRUE(ChildExited(RunInChild([&] {
            return ExitCodeFor(
                FailedWith(LockAt(path, 25, mode, 10), EACCES, dos::kDosErrLockViolation));
        }))) << "mode "
             << mode;
    }
    EXPECT_TRUE(ChildExited(RunInChild([&] {
        return LockAt(path, 30, dos::kLockNoWait, 10) == 0 ? 0 : 1;
    }))) << "the bytes after the region are free";
    ASSERT_EQ(dos::locking(h, dos::kLockUnlock, 20), 0);
    EXPECT_TRUE(ChildExited(
        RunInChild([&] { return LockAt(path, 25, dos::kLockNoWait, 10) == 0 ? 0 : 1; })));
    dos::close(h);
#endif
}

// A handle that holds a sharing lock can lock and unlock regions without
// giving up its sharing lock.
TEST_F(Files, RegionLocksLeaveTheSharingLock) {
    dir.Write("data.bin", std::string(100, 'a'));
    int h = Open(path, kOpenRdWr, kShareDenyWr);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos::lseek(h, 0, 0), 0);
    EXPECT_EQ(dos::locking(h, dos::kLockNoWait, 100), 0);
    EXPECT_EQ(dos::locking(h, dos::kLockUnlock, 100), 0);
    EXPECT_TRUE(FailedWith(Open(path, kOpenRdWr, kShareDenyWr), EACCES, 32));
    dos::close(h);
}

TEST_F(Files, ReadOnlyHandleCanLock) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork(); win32_test covers handles of one process and another process";
#else
    dir.Write("data.bin", std::string(100, 'a'));
    int h = Open(path, kRdOnly);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::locking(h, dos::kLockNoWait, 50), 0);
    EXPECT_TRUE(ChildExited(
        RunInChild([&] { return LockAt(path, 0, dos::kLockNoWait, 10) == -1 ? 0 : 1; })));
    EXPECT_EQ(dos::locking(h, dos::kLockUnlock, 50), 0);
    dos::close(h);
#endif
}

TEST_F(Files, LockingRejectsBadArguments) {
    dir.Write("data.bin", "abc");
    int h = Open(path, kOpenRdWr);
    EXPECT_TRUE(FailedWith(dos::locking(h, 5, 1), EINVAL, 87));
    EXPECT_TRUE(FailedWith(dos::locking(h, -1, 1), EINVAL, 87));
    EXPECT_TRUE(FailedWith(dos::locking(h, dos::kLockNoWait, -1), EINVAL, 87));
    dos::close(h);
    EXPECT_TRUE(FailedWith(dos::locking(h, dos::kLockNoWait, 1), EBADF, 6));
}

#ifndef _WIN32
// A holder in a child process keeps the region for `holdMs`, then ends.
class LockHolder {
  public:
    LockHolder(const std::string& path, int holdMs)
        : child_([&path, holdMs](int report) {
              char c = LockAt(path, 0, dos::kLockNoWait, 10) == 0 ? 'y' : 'n';
              (void)!::write(report, &c, 1);
              ::usleep(static_cast<useconds_t>(holdMs) * 1000);
              return 0;
          }) {
        char c = 0;
        ok_ = child_.Read(&c, 1) && c == 'y';
    }
    bool ok() const { return ok_; }

  private:
    ForkedChild child_;
    bool ok_ = false;
};
#endif

TEST_F(Files, RetryingLockWaitsForTheHolder) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork(); win32_test covers handles of one process and another process";
#else
    dir.Write("data.bin", std::string(100, 'a'));
    int h = Open(path, kOpenRdWr);
    for (int mode : {dos::kLockRetry, dos::kLockReadRetry}) {
        LockHolder holder(path, 1200);
        ASSERT_TRUE(holder.ok());
        ASSERT_EQ(dos::lseek(h, 5, 0), 5);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(dos::locking(h, mode, 10), 0) << "mode " << mode;
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(900));
        EXPECT_LT(waited, std::chrono::seconds(5));
        EXPECT_EQ(dos::locking(h, dos::kLockUnlock, 10), 0);
    }
    dos::close(h);
#endif
}

TEST_F(Files, RetryingLockGivesUpAfterTenAttempts) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork(); win32_test covers handles of one process and another process";
#else
    dir.Write("data.bin", std::string(100, 'a'));
    LockHolder holder(path, 30000);
    ASSERT_TRUE(holder.ok());
    int h = Open(path, kOpenRdWr);
    ExpectRetryingLockGivesUp(h);
    dos::close(h);
#endif
}

TEST_F(Files, LockOfZeroBytesDoesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork(); win32_test covers handles of one process and another process";
#else
    dir.Write("data.bin", "abc");
    int h = Open(path, kOpenRdWr);
    EXPECT_EQ(dos::locking(h, dos::kLockNoWait, 0), 0);
    EXPECT_TRUE(ChildExited(
        RunInChild([&] { return LockAt(path, 0, dos::kLockNoWait, 100) == 0 ? 0 : 1; })));
    dos::close(h);
#endif
}

}  // namespace
