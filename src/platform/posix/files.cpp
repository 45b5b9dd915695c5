// Handle-level file calls of the POSIX half: open with DOS sharing, read,
// write, seek, close, commit, change of length and region locking.
#include <fcntl.h>
#include <sys/file.h>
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

// The byte that the sharing lock of an open covers, instead of the whole
// file. Region locks (locking()) start at a 32-bit position and cover a
// 32-bit count, so they end below 4 GiB and never touch it; a whole-file
// open-file-description lock would be replaced by a region lock on the same
// handle, and punched open by its unlock.
constexpr off_t kShareLockByte = off_t{1} << 32;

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

// Takes the sharing lock of a new handle: exclusive for an open with write
// access, shared for a read-only one. Returns 0 or -1 with errno set.
int ShareLock(int fd, bool write) {
#ifdef F_OFD_SETLK
    struct flock fl = {};
    fl.l_type = write ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kShareLockByte;
    fl.l_len = 1;
    int r = ::fcntl(fd, F_OFD_SETLK, &fl);
    // A kernel older than its headers knows no open-file-description locks.
    if (r == 0 || errno != EINVAL) return r;
#endif
    return ::flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB);
}

// Closes a handle that could not be set up and fails the open with `err`.
int AbandonOpen(int fd, int err) {
    ::close(fd);
    return fail(err);
}

int SharingViolation() {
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
    if (shflag & (kShareDenyRW | kShareDenyWr)) {
        if (ShareLock(fd, WantsWrite(oflag)) < 0) {
            int err = errno;
            ::close(fd);
            return IsLockConflict(err) ? SharingViolation() : fail(err);
        }
    }
    // Truncation waits for the lock, so a refused open never cuts the file.
    // A file just made by an exclusive create is empty already.
    if ((oflag & kOpenTrunc) && !(oflag & kOpenExcl)) {
        if (::ftruncate(fd, 0) < 0) return AbandonOpen(fd, errno);
    }
    return fd;
}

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
