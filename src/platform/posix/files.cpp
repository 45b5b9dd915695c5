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

#include "platform/dos.h"
#include "platform/native.h"
#include "platform/posix/posix.h"
#include "platform/primitives.h"

static_assert(sizeof(off_t) >= 8, "the POSIX half needs 64-bit file offsets");

namespace dos {
namespace native {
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

// True while another process holds an fcntl lock, POSIX or open-file-
// description, read or write, on any part of the file. Asked before this
// handle holds any lock of its own, so that none of them can be taken for
// another's where the kernel emulates flock with fcntl locks (NFS). Where the
// system cannot tell, nobody is taken to hold one.
bool HeldByAnotherProcess(int fd) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // to the end of the file, however far it grows
#ifdef F_OFD_GETLK
    int r = os.fcntl(fd, F_OFD_GETLK, &fl);
    // A kernel older than its headers knows no open-file-description locks.
    if (r < 0 && errno == EINVAL) {
        fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        r = os.fcntl(fd, F_GETLK, &fl);
    }
#else
    int r = os.fcntl(fd, F_GETLK, &fl);
#endif
    return r == 0 && fl.l_type != F_UNLCK;
}

// Takes the sharing lock of a new handle: a BSD lock on the whole file,
// exclusive for an open with write access, shared for a read-only one. Two
// deny-mode opens of one file thereby exclude each other as DOS's sharing
// does, and another program's flock on the file refuses the open too. It
// lives as long as the open file description and is apart from the fcntl
// locks of locking(), which can neither replace nor punch it. Returns 0 or
// -1 with errno set.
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

// One attempt at a region lock (F_UNLCK with `unlock`). A read-only handle
// cannot hold a write lock, so it takes a read lock instead.
int TryRegionLock(int fd, int64_t start, uint32_t length, bool unlock) {
    struct flock fl = {};
    fl.l_type = unlock ? F_UNLCK : F_WRLCK;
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

}  // namespace

int sopen(const char* path, unsigned oflag, unsigned shflag, unsigned pmode) {
    int fd = os.open(path, open_flags(oflag, kOpenFlags), static_cast<mode_t>(pmode & 0777));
    if (fd < 0) return fail_system(EIO);
    const bool write = WantsWrite(oflag);
    // A file just made by an exclusive create is this open's alone.
    const bool existed = !(oflag & kOpenExcl);
    if (write && existed && ReadOnlyForSuperuser(fd)) return AbandonOpen(fd, EACCES);
    if (shflag & (kShareDenyRW | kShareDenyWr)) {
        // A deny mode keeps others from writing while this handle works;
        // another program's record lock says the same of that program, so
        // the two conflict as two deny modes do. An open without a deny
        // mode shares the file and meets other lockers in locking().
        if (write && existed && HeldByAnotherProcess(fd)) return SharingViolation(fd);
        if (ShareLock(fd, write) < 0) {
            int err = errno;
            if (IsLockConflict(err)) return SharingViolation(fd);
            return AbandonOpen(fd, err);
        }
    }
    // Truncation waits for the lock, so a refused open never cuts the file.
    // A file just made by an exclusive create is empty already.
    if ((oflag & kOpenTrunc) && existed) {
        if (os.ftruncate(fd, 0) < 0) return AbandonOpen(fd, errno);
    }
    return fd;
}

int close(int handle) {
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

int lock_region(int handle, int64_t start, uint32_t length, bool unlock) {
    if (TryRegionLock(handle, start, length, unlock) == 0) return 0;
    if (!unlock && IsLockConflict(errno)) return 1;
    return fail_system(EIO);
}

void pause_seconds(unsigned seconds) {
    ::sleep(seconds);
}

}  // namespace native
}  // namespace dos
