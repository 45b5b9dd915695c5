// Handle-level file calls in what only a POSIX system has: permission bits
// and umask, close-on-exec, FIFOs, another process (fork) and another user
// (setuid), /dev/full, the file-size limit, signals that interrupt a call.
// Built for POSIX only; files_test.cpp has the cases of both systems.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/dos.h"
#include "support/child.h"
#include "support/dos_calls.h"
#include "support/os_guard.h"
#include "support/temp_dir.h"

namespace {

using dos::kOpenCreate;
using dos::kOpenRdWr;
using dos::kOpenWrOnly;
using dos::kShareDenyNo;
using dos::kShareDenyWr;

constexpr unsigned kRdOnly = 0;

class PosixFiles : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.File("data.bin");
};

// --- open flags --------------------------------------------------------------

TEST_F(PosixFiles, CreateMakesAFileReadableAndWritableByItsOwner) {
    mode_t old = ::umask(022);
    int h = Open(path, kOpenRdWr | kOpenCreate);
    ::umask(old);
    ASSERT_GE(h, 0);
    struct stat st;
    ASSERT_EQ(::fstat(h, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(dos::close(h), 0);
}

// A file that the open has just created is the caller's, whatever mode the
// umask gives it; opened again later, a file without write permission is
// read-only and refused (also for the superuser).
TEST_F(PosixFiles, AFileTheOpenCreatedIsWritableWhateverTheUmask) {
    const unsigned kLogFlags = kOpenWrOnly | dos::kOpenAppend | kOpenCreate;
    const mode_t old = ::umask(0277);
    const int h = Open(path, kLogFlags, kShareDenyWr);
    ::umask(old);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::write(h, "line\n", 5), 5);
    EXPECT_EQ(dos::close(h), 0);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
    EXPECT_TRUE(FailedWith(Open(path, kLogFlags, kShareDenyWr), EACCES, 5));
    EXPECT_EQ(dir.Read("data.bin"), "line\n");
}

TEST_F(PosixFiles, HandleIsClosedOnExec) {
    dir.Write("data.bin", "");
    int h = Open(path, kRdOnly);
    ASSERT_GE(h, 0);
    EXPECT_NE(::fcntl(h, F_GETFD) & FD_CLOEXEC, 0);
    dos::close(h);
}

// Neither the open of a FIFO without a writer nor its read may block.
TEST_F(PosixFiles, FifoNeverBlocksOpenOrRead) {
    std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int h = Open(fifo, kRdOnly, kShareDenyNo);
    ASSERT_GE(h, 0);
    char buf[8];
    EXPECT_EQ(dos::read(h, buf, sizeof buf), 0);
    dos::close(h);
}

TEST_F(PosixFiles, PermissionFailureIsAccessDenied) {
    dir.Write("data.bin", "x");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_TRUE(ChildExited(RunInChild([&] {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
        return ExitCodeFor(FailedWith(Open(path, kRdOnly), EACCES, 5));
    })));
}

// --- sharing -------------------------------------------------------------------

TEST_F(PosixFiles, SharingViolationInAnotherProcess) {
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
}

// The lock that another program may try on the header while a handle with
// deny-write sharing and write access holds the file.
struct ForeignHeaderLock {
    const char* name;
    int (*take)(int fd);  // 0, or -1 with errno set
};

int TakeRecordLock(int fd, int command) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 7;
    return ::fcntl(fd, command, &fl);
}

const ForeignHeaderLock kForeignHeaderLocks[] = {
    {"lockf(F_TLOCK)", [](int fd) { return ::lockf(fd, F_TLOCK, 7); }},
    {"F_SETLK", [](int fd) { return TakeRecordLock(fd, F_SETLK); }},
    {"F_OFD_SETLK", [](int fd) { return TakeRecordLock(fd, F_OFD_SETLK); }},
};

// In a child process: 0 when every kind of lock on bytes 0 to 6 is refused
// as held by another (`refused`), or granted; 1 otherwise, saying which.
int HeaderLocksIn(const std::string& path, bool refused) {
    for (const ForeignHeaderLock& lock : kForeignHeaderLocks) {
        const int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0) return 2;
        const int r = lock.take(fd);
        const int err = errno;
        ::close(fd);
        const bool wasRefused = r == -1 && (err == EAGAIN || err == EACCES);
        if (wasRefused != refused) {
            std::fprintf(stderr, "%s: %s\n", lock.name, r == 0 ? "granted" : std::strerror(err));
            return 1;
        }
    }
    return 0;
}

// The handle holds a write lock from its open to its close; its own region
// locks and unlocks inside it never hand a byte of it back.
TEST_F(PosixFiles, ADenyWriteHandleHoldsTheFileAgainstRecordLocks) {
    dir.Write("data.bin", std::string(100, 'a'));
    const int h = Open(path, kOpenRdWr, kShareDenyWr);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(ChildExited(RunInChild([&] { return HeaderLocksIn(path, true); })));
    ASSERT_EQ(dos::lseek(h, 0, 0), 0);
    ASSERT_EQ(dos::locking(h, dos::kLockNoWait, 10), 0);
    ASSERT_EQ(dos::locking(h, dos::kLockUnlock, 10), 0);
    EXPECT_TRUE(ChildExited(RunInChild([&] { return HeaderLocksIn(path, true); })))
        << "after a region lock and its unlock";
    ASSERT_EQ(dos::close(h), 0);
    EXPECT_TRUE(ChildExited(RunInChild([&] { return HeaderLocksIn(path, false); })));
}

// A read-only handle with deny-write sharing rewrites nothing: it holds no
// record lock, and another program's read of the header may lock it.
TEST_F(PosixFiles, AReadOnlyDenyWriteHandleHoldsNoRecordLock) {
    dir.Write("data.bin", std::string(10, 'a'));
    const int h = Open(path, kRdOnly, kShareDenyWr);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(ChildExited(RunInChild([&] { return HeaderLocksIn(path, false); })));
    dos::close(h);
}

// A kernel without open-file-description locks cannot hold the file: the
// open fails clearly, its handle closed, instead of taking a process lock
// that the close of any other handle on the file would drop. Opens that
// hold no record lock go on.
TEST_F(PosixFiles, WithoutOpenFileDescriptionLocksADenyWriteOpenFails) {
    dir.Write("data.bin", "content");
    OsGuard guard;
    static int opened;
    static int closed;
    opened = closed = 0;
    dos::os.open = [](const char* p, int flags, mode_t mode) {
        const int fd = ::open(p, flags, mode);
        if (fd >= 0) ++opened;
        return fd;
    };
    dos::os.close = [](int fd) {
        ++closed;
        return ::close(fd);
    };
    dos::os.fcntl = [](int fd, int cmd, struct flock* fl) {
        if (cmd == F_OFD_SETLK || cmd == F_OFD_GETLK) {
            errno = EINVAL;
            return -1;
        }
        return ::fcntl(fd, cmd, fl);
    };
    EXPECT_TRUE(FailedWith(Open(path, kOpenRdWr, kShareDenyWr), ENOLCK, 36));
    EXPECT_EQ(opened, closed) << "the refused handle is closed";
    const int ro = Open(path, kRdOnly, kShareDenyWr);
    EXPECT_GE(ro, 0);
    dos::close(ro);
    const int shared = Open(path, kOpenRdWr, kShareDenyNo);
    EXPECT_GE(shared, 0);
    dos::close(shared);
}

// --- read and write ------------------------------------------------------------

// The handle is the system's own: the superuser's open refuses a device.
TEST_F(PosixFiles, FullDeviceFailsBeforeTheFirstByte) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    int h = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(FailedWith(dos::write(h, "abc", 3), ENOSPC, 39));
    dos::close(h);
}

// At the file-size limit the kernel writes part of the block and then fails:
// the count written so far is the result, not an error.
TEST_F(PosixFiles, ShortWriteAtTheSizeLimitReturnsTheCount) {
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
}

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

TEST_F(Interrupted, WriteLoopsOverPartialWrites) {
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
}

TEST_F(Interrupted, ReadRetriesAfterASignal) {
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
}

// --- region locking -----------------------------------------------------------------

// Locks `count` bytes at `pos` through a handle of its own (in a child process).
int LockAt(const std::string& path, int32_t pos, int mode, int32_t count) {
    int h = Open(path, kOpenRdWr);
    if (h < 0 || dos::lseek(h, pos, 0) != pos) return -2;
    return dos::locking(h, mode, count);
}

TEST_F(PosixFiles, LockingBetweenProcesses) {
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
}

TEST_F(PosixFiles, ReadOnlyHandleCanLock) {
    dir.Write("data.bin", std::string(100, 'a'));
    int h = Open(path, kRdOnly);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::locking(h, dos::kLockNoWait, 50), 0);
    EXPECT_TRUE(ChildExited(
        RunInChild([&] { return LockAt(path, 0, dos::kLockNoWait, 10) == -1 ? 0 : 1; })));
    EXPECT_EQ(dos::locking(h, dos::kLockUnlock, 50), 0);
    dos::close(h);
}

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

TEST_F(PosixFiles, RetryingLockWaitsForTheHolder) {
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
}

TEST_F(PosixFiles, RetryingLockGivesUpAfterTenAttempts) {
    dir.Write("data.bin", std::string(100, 'a'));
    LockHolder holder(path, 30000);
    ASSERT_TRUE(holder.ok());
    int h = Open(path, kOpenRdWr);
    ExpectRetryingLockGivesUp(h);
    dos::close(h);
}

// Regions are locked and unlocked as DOS has it, with and without the lock
// that deny-write sharing holds: a region is locked once, and only a region
// locked so is unlocked, as a whole.
TEST_F(PosixFiles, RegionsAreLockedOnceAndUnlockedAsLocked) {
    struct Step {
        int32_t pos;
        int mode;
        int32_t count;
        bool done;
    };
    const Step steps[] = {
        {10, dos::kLockNoWait, 10, true},  {10, dos::kLockNoWait, 10, false},
        {15, dos::kLockNoWait, 10, false}, {5, dos::kLockReadNoWait, 6, false},
        {20, dos::kLockNoWait, 5, true},   {10, dos::kLockUnlock, 5, false},
        {30, dos::kLockUnlock, 5, false},  {10, dos::kLockUnlock, 10, true},
        {10, dos::kLockUnlock, 10, false}, {10, dos::kLockNoWait, 5, true},
        {20, dos::kLockUnlock, 5, true},   {10, dos::kLockUnlock, 5, true},
    };
    dir.Write("data.bin", std::string(100, 'a'));
    for (unsigned share : {kShareDenyWr, kShareDenyNo}) {
        const int h = Open(path, kOpenRdWr, share);
        ASSERT_GE(h, 0);
        for (const Step& s : steps) {
            SCOPED_TRACE(::testing::Message() << "sharing " << share << ": mode " << s.mode
                                              << " at " << s.pos << ", " << s.count);
            ASSERT_EQ(dos::lseek(h, s.pos, 0), s.pos);
            const int r = dos::locking(h, s.mode, s.count);
            if (s.done) {
                EXPECT_EQ(r, 0);
            } else {
                EXPECT_TRUE(FailedWith(r, EACCES, dos::kDosErrLockViolation));
            }
        }
        // Every region is unlocked again: another process locks them all,
        // unless the sharing lock still holds the whole file.
        const bool held = share == kShareDenyWr;
        EXPECT_TRUE(ChildExited(RunInChild([&] {
            const int r = LockAt(path, 0, dos::kLockNoWait, 100);
            return (held ? r == -1 : r == 0) ? 0 : 1;
        })));
        dos::close(h);
    }
}

// A region lock of a handle ends with the handle, and the next handle of
// that number starts with none.
TEST_F(PosixFiles, TheLocksOfAHandleEndWithIt) {
    dir.Write("data.bin", std::string(100, 'a'));
    int h = Open(path, kOpenRdWr, kShareDenyWr);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos::locking(h, dos::kLockNoWait, 10), 0);
    ASSERT_EQ(dos::close(h), 0);
    const int again = Open(path, kOpenRdWr, kShareDenyWr);
    ASSERT_EQ(again, h) << "the system gives the lowest free number";
    EXPECT_EQ(dos::locking(again, dos::kLockNoWait, 10), 0);
    EXPECT_TRUE(
        FailedWith(dos::locking(again, dos::kLockUnlock, 20), EACCES, dos::kDosErrLockViolation));
    EXPECT_EQ(dos::locking(again, dos::kLockUnlock, 10), 0);
    dos::close(again);
}

TEST_F(PosixFiles, LockOfZeroBytesDoesNothing) {
    dir.Write("data.bin", "abc");
    int h = Open(path, kOpenRdWr);
    EXPECT_EQ(dos::locking(h, dos::kLockNoWait, 0), 0);
    EXPECT_TRUE(ChildExited(
        RunInChild([&] { return LockAt(path, 0, dos::kLockNoWait, 100) == 0 ? 0 : 1; })));
    dos::close(h);
}

}  // namespace
