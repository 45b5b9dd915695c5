// Handle-level file calls of the POSIX half: open with DOS sharing, read,
// write, seek, close, commit, change of length and region locking.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/dos.h"
#include "platform/posix/posix.h"

static_assert(sizeof(off_t) >= 8, "the POSIX half needs 64-bit file offsets");

namespace dos {
namespace native {
namespace {

#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;  // owned by the open file description
#else
constexpr int kSetLock = F_SETLK;
#endif

int OpenFlags(unsigned oflag) {
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (oflag & kOpenRdWr) {
        flags |= O_RDWR;
    } else if (oflag & kOpenWrOnly) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    if (oflag & kOpenAppend) flags |= O_APPEND;
    if (oflag & kOpenCreate) flags |= O_CREAT;
    if (oflag & kOpenExcl) flags |= O_EXCL;
    return flags;
}

bool WantsWrite(unsigned oflag) {
    return (oflag & (kOpenWrOnly | kOpenRdWr)) != 0;
}

bool IsLockConflict(int err) {
    return err == EAGAIN || err == EACCES || err == EWOULDBLOCK;
}

bool Superuser() {
    static const bool superuser = ::geteuid() == 0;
    return superuser;
}

// DOS refuses to open a read-only file for writing. A regular file without
// any write permission bit is that file here, also for the superuser, whom
// the system would let write it.
bool ReadOnlyForSuperuser(int fd) {
    if (!Superuser()) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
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
    int r = ::fcntl(fd, F_OFD_GETLK, &fl);
    // A kernel older than its headers knows no open-file-description locks.
    if (r < 0 && errno == EINVAL) {
        fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        r = ::fcntl(fd, F_GETLK, &fl);
    }
#else
    int r = ::fcntl(fd, F_GETLK, &fl);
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
    return ::flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB);
}

// Closes a handle that could not be set up and fails the open with `err`.
int AbandonOpen(int fd, int err) {
    ::close(fd);
    return fail(err);
}

// Closes a handle that another process holds and fails the open as DOS
// fails it on a sharing conflict.
int SharingViolation(int fd) {
    ::close(fd);
    errno = EACCES;
    doserrno = kDosErrSharingViolation;
    return -1;
}

int SeekOrigin(int org) {
    switch (org) {
        case 0:
            return SEEK_SET;
        case 1:
            return SEEK_CUR;
        case 2:
            return SEEK_END;
        default:
            return -1;
    }
}

// One attempt at a region lock. A read-only handle cannot hold a write lock,
// so it takes a read lock instead.
int TryRegionLock(int fd, off_t start, off_t len, short type) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    int r = ::fcntl(fd, kSetLock, &fl);
#ifdef F_OFD_SETLK
    if (r < 0 && errno == EINVAL) r = ::fcntl(fd, F_SETLK, &fl);
#endif
    if (r < 0 && errno == EBADF && type == F_WRLCK) {
        fl.l_type = F_RDLCK;
        r = ::fcntl(fd, kSetLock, &fl);
    }
    return r;
}

constexpr int kLockAttempts = 10;

}  // namespace

int sopen(const char* path, unsigned oflag, unsigned shflag, unsigned pmode) {
    int fd = ::open(path, OpenFlags(oflag), static_cast<mode_t>(pmode & 0777));
    if (fd < 0) return fail_errno();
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
        if (::ftruncate(fd, 0) < 0) return AbandonOpen(fd, errno);
    }
    return fd;
}

namespace {

// Handles are opened non-blocking, so that opening a FIFO never waits for
// its other end. A write that would block waits until the handle takes the
// bytes, asleep in poll, as on a blocking handle: a slow reader of a FIFO
// log loses nothing. A read that would block fails at once instead, so that
// a FIFO named as an event file, with nobody writing into it, cannot hang
// the run.
bool WouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK;
}

void AwaitWritable(int handle) {
    struct pollfd p = {handle, POLLOUT, 0};
    ::poll(&p, 1, -1);
}

}  // namespace

int read(int handle, void* buf, unsigned count) {
    size_t want = count > INT_MAX ? INT_MAX : count;
    for (;;) {
        ssize_t n = ::read(handle, buf, want);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return fail_errno();
    }
}

// Writes until all is written, the device takes no more (a write of 0) or a
// write fails. Only a failure before the first byte is an error; otherwise the
// count written so far is the result, and a short count means a full device.
int write(int handle, const void* buf, unsigned count) {
    const char* p = static_cast<const char*>(buf);
    size_t want = count > INT_MAX ? INT_MAX : count;
    size_t done = 0;
    while (done < want) {
        ssize_t n = ::write(handle, p + done, want - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (WouldBlock(errno)) {
            AwaitWritable(handle);
        } else if (errno != EINTR) {
            int err = errno;
            set_error(err);
            if (done == 0) return -1;
            break;
        }
    }
    return static_cast<int>(done);
}

int32_t lseek(int handle, int32_t offs, int org) {
    int whence = SeekOrigin(org);
    if (whence < 0) return fail(EINVAL);
    // A move from the end cannot tell where it started; note that first, so
    // that a refused position can be undone.
    off_t before = 0;
    if (whence == SEEK_END) {
        before = ::lseek(handle, 0, SEEK_CUR);
        if (before < 0) return fail_errno();
    }
    off_t pos = ::lseek(handle, offs, whence);
    if (pos < 0) return fail_errno();
    if (pos > INT32_MAX) {
        if (whence == SEEK_CUR) before = pos - offs;
        ::lseek(handle, before, SEEK_SET);
        return fail(EOVERFLOW);
    }
    return static_cast<int32_t>(pos);
}

// A POSIX system releases a handle even when its close fails (Linux on every
// error; EBADF means it was not open). DOS keeps a handle whose close failed,
// and so does its owner, which goes on using the number and closes it again
// later. Until then the number is held by a handle on which every read,
// write and seek fails, so that no other open is given it and the owner's
// late writes cannot land in another file.
int hold_handle(int handle) {
#ifdef O_PATH
    int holder = ::open("/", O_PATH | O_CLOEXEC);
#else
    int holder = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
#endif
    if (holder < 0) return -1;
    if (holder == handle) return 0;
    int r = ::dup2(holder, handle);
    ::close(holder);
    if (r < 0) return -1;
    ::fcntl(handle, F_SETFD, FD_CLOEXEC);
    return 0;
}

int close(int handle) {
    if (::close(handle) == 0) return 0;
    int err = errno;
    // On Linux the handle is gone even when close reports EINTR.
    if (err == EINTR) return 0;
    if (err != EBADF) hold_handle(handle);
    return fail(err);
}

int commit(int handle) {
    if (::fsync(handle) == 0) return 0;
    // A pipe or a terminal has nothing to flush: DOS's commit succeeds there.
    if (errno == EINVAL) return 0;
    return fail_errno();
}

int chsize(int handle, int32_t size) {
    if (size < 0) return fail(EINVAL);
    for (;;) {
        if (::ftruncate(handle, size) == 0) return 0;
        if (errno != EINTR) return fail_errno();
    }
}

int locking(int handle, int mode, int32_t count) {
    if (count < 0 || mode < kLockUnlock || mode > kLockReadNoWait) return fail(EINVAL);
    off_t start = ::lseek(handle, 0, SEEK_CUR);
    if (start < 0) return fail_errno();
    if (start > INT32_MAX) return fail(EOVERFLOW);
    // A length of 0 would mean "to the end and beyond" to fcntl.
    if (count == 0) return 0;
    if (mode == kLockUnlock) {
        if (TryRegionLock(handle, start, count, F_UNLCK) < 0) return fail_errno();
        return 0;
    }
    bool retry = mode == kLockRetry || mode == kLockReadRetry;
    int attempts = retry ? kLockAttempts : 1;
    for (int i = 0; i < attempts; ++i) {
        if (i > 0) ::sleep(1);
        if (TryRegionLock(handle, start, count, F_WRLCK) == 0) return 0;
        if (!IsLockConflict(errno)) return fail_errno();
    }
    if (retry) return fail(EDEADLK);  // doserrno 33, lock violation
    errno = EACCES;
    doserrno = kDosErrLockViolation;
    return -1;
}

}  // namespace native
}  // namespace dos
