// Handle-level file calls of the POSIX half: open with DOS sharing, close
// with the handle kept after a failure, commit, and the single system calls
// under the portable read, write, seek, change of length and region locking.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/dos.h"
#include "platform/posix/posix.h"
#include "platform/primitives.h"
#include "platform/services.h"

static_assert(sizeof(off_t) >= 8, "the POSIX half needs 64-bit file offsets");

namespace dos {
namespace service {
namespace {

// Non-blocking, so that opening a FIFO never waits for its other end. The
// truncation of an open is done after its sharing lock is held. POSIX has
// one mode: LF stays LF.
constexpr OpenFlagValues kOpenFlags = {
    O_RDONLY, O_WRONLY, O_RDWR, O_APPEND, O_CREAT, 0, O_EXCL, 0, 0, O_CLOEXEC | O_NONBLOCK};

bool WantsWrite(unsigned oflag) {
    return (oflag & (kOpenWrOnly | kOpenRdWr)) != 0;
}

bool IsLockConflict(int err) {
    return err == EAGAIN || err == EACCES || err == EWOULDBLOCK;
}

bool Superuser() {
    static const bool superuser = os.geteuid() == 0;
    return superuser;
}

// DOS refuses to open a read-only file for writing. A regular file without
// any write permission bit is that file here, also for the superuser, whom
// the system would let write it.
bool ReadOnlyForSuperuser(int fd) {
    if (!Superuser()) return false;
    struct stat st;
    if (os.fstat(fd, &st) != 0) return false;
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The locks each handle holds, as DOS keeps them. A handle opened with a
// deny mode and write access holds a write lock over the whole file from its
// open to its close (`whole`); the regions a handle has locked through
// locking() are each recorded as they were locked, so that a region is
// locked once and unlocked only as it was locked, as DOS has it. Locks of
// one open file description merge in the kernel: an unlock inside the whole
// file's lock would cut a hole in it, so a handle that holds that lock keeps
// its regions here alone; its own lock already keeps every other lock of
// either kind off the file.
struct HeldLock {
    int handle;
    bool whole;
    int64_t start;
    uint32_t length;
};
// DOS's sharing has a fixed table of locks too; a full one fails the lock
// with "no locks available".
constexpr int kMaxHeldLocks = 512;
HeldLock heldLocks[kMaxHeldLocks];
int heldCount = 0;

bool HaveRoomForALock() {
    return heldCount < kMaxHeldLocks;
}

void RecordLock(int handle, bool whole, int64_t start, uint32_t length) {
    heldLocks[heldCount++] = HeldLock{handle, whole, start, length};
}

void DropLock(int index) {
    heldLocks[index] = heldLocks[--heldCount];
}

// Forgets every lock of `handle`: the system has let go of them with the
// handle (also of an earlier handle of that number closed by other means).
void ForgetLocks(int handle) {
    for (int i = 0; i < heldCount;)
        if (heldLocks[i].handle == handle)
            DropLock(i);
        else
            ++i;
}

bool HoldsWholeFile(int handle) {
    for (int i = 0; i < heldCount; ++i)
        if (heldLocks[i].handle == handle && heldLocks[i].whole) return true;
    return false;
}

// True when `handle` has locked a region that shares a byte with this one.
bool OverlapsARegion(int handle, int64_t start, uint32_t length) {
    const int64_t end = start + length;
    for (int i = 0; i < heldCount; ++i) {
        const HeldLock& l = heldLocks[i];
        if (l.handle == handle && !l.whole && l.start < end && start < l.start + l.length)
            return true;
    }
    return false;
}

// The record of exactly this region of `handle`, or -1.
int FindRegion(int handle, int64_t start, uint32_t length) {
    for (int i = 0; i < heldCount; ++i) {
        const HeldLock& l = heldLocks[i];
        if (l.handle == handle && !l.whole && l.start == start && l.length == length) return i;
    }
    return -1;
}

// Takes the write lock over the whole file that a deny-mode open with write
// access holds until its close: an open-file-description lock, which no
// other program's fcntl lock of either kind (POSIX or open-file-description,
// read or write) can share a byte with, so that none is granted while the
// file is held and an open fails while one is held. It covers the file to
// its end however far it grows. A test for such a lock would not do: a
// program that locks a moment later would get in. A kernel without open-
// file-description locks cannot give this lock; the classic process lock
// would be dropped by the close of any other handle of the process on the
// file, so the open fails then ("no locks available"). Returns 0 or -1 with
// errno set.
int HoldWriteLock(int fd) {
    if (!HaveRoomForALock()) {
        errno = ENOLCK;
        return -1;
    }
#ifdef F_OFD_SETLK
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // to the end of the file, however far it grows
    if (os.fcntl(fd, F_OFD_SETLK, &fl) == 0) {
        RecordLock(fd, true, 0, 0);
        return 0;
    }
    if (errno == EINVAL) errno = ENOLCK;
#else
    errno = ENOLCK;
#endif
    return -1;
}

// Takes the BSD lock of a new handle with a deny mode: on the whole file,
// exclusive for an open with write access, shared for a read-only one. Two
// deny-mode opens of one file thereby exclude each other as DOS's sharing
// does, and another program's flock on the file refuses the open too. It
// lives as long as the open file description and is apart from the fcntl
// locks, which can neither replace nor punch it. Returns 0 or -1 with errno
// set.
int ShareLock(int fd, bool write) {
    return os.flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB);
}

// Closes a handle that could not be set up and fails the open with `err`.
int AbandonOpen(int fd, int err) {
    os.close(fd);
    return fail(err);
}

// Closes a handle that another process holds and fails the open as DOS
// fails it on a sharing conflict.
int SharingViolation(int fd) {
    os.close(fd);
    errno = EACCES;
    doserrno = kDosErrSharingViolation;
    return -1;
}

// A POSIX system releases a handle even when its close fails (Linux on every
// error; EBADF means it was not open). DOS keeps a handle whose close failed,
// and so does its owner, which goes on using the number and closes it again
// later. Until then the number is held by a handle on which every read,
// write and seek fails, so that no other open is given it and the owner's
// late writes cannot land in another file.
void HoldHandle(int handle) {
#ifdef O_PATH
    int holder = os.open("/", O_PATH | O_CLOEXEC, 0);
#else
    int holder = os.open("/dev/null", O_RDONLY | O_CLOEXEC, 0);
#endif
    if (holder < 0 || holder == handle) return;
    os.dup3(holder, handle, O_CLOEXEC);
    os.close(holder);
}

// Sets or clears a region lock owned by the open file description, or by
// the process where the kernel knows no such locks.
int SetRecordLock(int fd, struct flock* fl) {
#ifdef F_OFD_SETLK
    int r = os.fcntl(fd, F_OFD_SETLK, fl);
    if (r == 0 || errno != EINVAL) return r;
#endif
    return os.fcntl(fd, F_SETLK, fl);
}

// One attempt at a region lock of the system (F_UNLCK to unlock). A
// read-only handle cannot hold a write lock, so it takes a read lock instead.
int TryRegionLock(int fd, int64_t start, uint32_t length, Region op) {
    struct flock fl = {};
    fl.l_type = op == Region::kUnlock ? F_UNLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    int r = SetRecordLock(fd, &fl);
    if (r < 0 && errno == EBADF && fl.l_type == F_WRLCK) {
        fl.l_type = F_RDLCK;
        r = SetRecordLock(fd, &fl);
    }
    return r;
}

// Unlocks a region as it was locked; unlocking anything else fails as DOS
// fails it, with a lock violation. Within the whole file's lock nothing is
// handed back to the system.
int UnlockRegion(int handle, int64_t start, uint32_t length) {
    const int index = FindRegion(handle, start, length);
    if (index < 0) {
        errno = EACCES;
        doserrno = kDosErrLockViolation;
        return -1;
    }
    if (!HoldsWholeFile(handle) && TryRegionLock(handle, start, length, Region::kUnlock) != 0)
        return fail_system(EIO);
    DropLock(index);
    return 0;
}

// Locks a region that the handle has not locked yet; one that shares a
// byte with its own region is refused as one that another holds, as DOS
// refuses it. The whole file's lock already keeps every other program off
// the region.
int LockRegion(int handle, int64_t start, uint32_t length) {
    if (OverlapsARegion(handle, start, length)) return 1;
    if (!HaveRoomForALock()) return fail(ENOLCK);
    if (!HoldsWholeFile(handle) && TryRegionLock(handle, start, length, Region::kLock) != 0) {
        if (IsLockConflict(errno)) return 1;
        return fail_system(EIO);
    }
    RecordLock(handle, false, start, length);
    return 0;
}

// Takes the locks of a deny mode: for an open with write access the write
// lock over the whole file, then the BSD lock. A conflict with either is a
// sharing violation.
int TakeShareLocks(int fd, bool write) {
    if ((write && HoldWriteLock(fd) < 0) || ShareLock(fd, write) < 0) {
        int err = errno;
        ForgetLocks(fd);
        if (IsLockConflict(err)) return SharingViolation(fd);
        return AbandonOpen(fd, err);
    }
    return 0;
}

// Opens `path` and tells whether this open made the file. The rules for a
// read-only file concern a file that was there before; one that the open
// has just made belongs to the caller, whatever the umask gave it. So an
// open that may create tries an exclusive create first, and opens the file
// that is there when that finds one.
int OpenFile(const char* path, unsigned oflag, unsigned pmode, bool* created) {
    const int flags = open_flags(oflag, kOpenFlags);
    const mode_t mode = static_cast<mode_t>(pmode & 0777);
    *created = (oflag & kOpenExcl) != 0;
    if ((oflag & kOpenCreate) && !*created) {
        const int fd = os.open(path, flags | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) {
            *created = fd >= 0;
            return fd;
        }
    }
    return os.open(path, flags, mode);
}

}  // namespace

int sopen(const char* path, unsigned oflag, unsigned shflag, unsigned pmode) {
    bool created = false;
    int fd = OpenFile(path, oflag, pmode, &created);
    if (fd < 0) return fail_system(EIO);
    ForgetLocks(fd);
    const bool write = WantsWrite(oflag);
    const bool existed = !created;
    if (write && existed && ReadOnlyForSuperuser(fd)) return AbandonOpen(fd, EACCES);
    // A deny mode keeps others from writing while this handle works;
    // another program's record lock says the same of that program, so the
    // two conflict as two deny modes do. An open without a deny mode shares
    // the file and meets other lockers in locking().
    if ((shflag & (kShareDenyRW | kShareDenyWr)) && TakeShareLocks(fd, write) < 0) return -1;
    // Truncation waits for the locks, so a refused open never cuts the file.
    // A file just made is empty already.
    if ((oflag & kOpenTrunc) && existed) {
        if (os.ftruncate(fd, 0) < 0) {
            ForgetLocks(fd);
            return AbandonOpen(fd, errno);
        }
    }
    return fd;
}

int close(int handle) {
    // The system lets go of the handle's locks with it, even when the close
    // fails.
    ForgetLocks(handle);
    if (os.close(handle) == 0) return 0;
    int err = errno;
    // On Linux the handle is gone even when close reports EINTR.
    if (err == EINTR) return 0;
    if (err != EBADF) HoldHandle(handle);
    return fail(err);
}

int commit(int handle) {
    if (is_sink(handle)) return 0;
    if (os.fsync(handle) == 0) return 0;
    // A pipe or a terminal has nothing to flush: DOS's commit succeeds there.
    if (errno == EINVAL) return 0;
    return fail_system(EIO);
}

int read_some(int handle, void* buf, unsigned count) {
    ssize_t n = os.read(handle, buf, count);
    if (n < 0) return fail_system(EIO);
    return static_cast<int>(n);
}

int write_some(int handle, const void* buf, unsigned count) {
    if (is_sink(handle)) return static_cast<int>(count);
    ssize_t n = os.write(handle, buf, count);
    if (n < 0) return fail_system(EIO);
    return static_cast<int>(n);
}

// A termination signal interrupts the poll. One that came just before it
// is seen within a fraction of a second: the wait looks again every so often.
void await_writable(int handle) {
    constexpr int kLookAgainMs = 250;
    struct pollfd p = {handle, POLLOUT, 0};
    while (os.poll(&p, 1, kLookAgainMs) == 0 && !end_requested()) {
    }
}

int64_t seek(int handle, int64_t offset, int origin) {
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t pos = os.lseek(handle, offset, kWhence[origin]);
    if (pos < 0) return fail_system(EINVAL);
    return pos;
}

int truncate(int handle, int64_t size) {
    if (os.ftruncate(handle, size) != 0) return fail_system(EIO);
    return 0;
}

int lock_region(int handle, int64_t start, uint32_t length, Region op) {
    return op == Region::kUnlock ? UnlockRegion(handle, start, length)
                                 : LockRegion(handle, start, length);
}

void pause_seconds(unsigned seconds) {
    os.sleep(seconds);
}

void pause_ms(unsigned ms) {
    struct timespec left = {static_cast<time_t>(ms / 1000),
                            static_cast<long>(ms % 1000) * 1000000L};
    while (left.tv_sec > 0 || left.tv_nsec > 0) {
        const struct timespec wanted = left;
        if (os.nanosleep(&wanted, &left) == 0 || errno != EINTR) break;
    }
}

}  // namespace service
}  // namespace dos
