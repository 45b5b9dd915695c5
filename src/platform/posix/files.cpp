// Handle-level file calls of the POSIX half: open with DOS sharing and the
// superuser's rules, close with the handle kept after a failure, commit, and
// the single system calls under the portable read, write, seek, change of
// length and region locking.
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "platform/posix/posix.h"
#include "platform/primitives.h"
#include "platform/services.h"

static_assert(sizeof(off_t) >= 8, "the POSIX half needs 64-bit file offsets");

namespace dos {
namespace service {
namespace {

// Non-blocking, so that opening a FIFO never waits for its other end. No
// open makes a terminal the controlling terminal: a run that leads its
// session (a service, setsid, a cron daemon's job) would otherwise take a
// terminal named as an event file for its own, and whoever holds that
// terminal could signal the run. The truncation of an open is done after
// its sharing lock is held. POSIX has one mode: LF stays LF.
constexpr OpenFlagValues kOpenFlags = {
    O_RDONLY, O_WRONLY, O_RDWR, O_APPEND, O_CREAT,
    0,        O_EXCL,   0,      0,        O_CLOEXEC | O_NONBLOCK | O_NOCTTY};

bool WantsWrite(unsigned oflag) {
    return (oflag & (kOpenWrOnly | kOpenRdWr)) != 0;
}

bool IsLockConflict(int err) {
    return err == EAGAIN || err == EACCES || err == EWOULDBLOCK;
}

inline bool Superuser() {
    static const bool superuser = os.geteuid() == 0;
    return superuser;
}

// The errno of the system call that just failed (`fallback` where it left
// none).
int SystemError(int fallback) {
    return errno != 0 ? errno : fallback;
}

// --- the superuser's rules ------------------------------------------------------
//
// A run of the superuser over another user's files must give that user no
// way in. The log is written where only the superuser can put a name, so
// that no other user can leave a link or a file of their own at its name,
// and an event file is a regular file, since the open of a device may have
// effects of its own.

// Why the last open of a log was refused under these rules.
constexpr LogRefusal kNoRefusal = {LogRule::kNone, {}, 0};
LogRefusal lastRefusal = kNoRefusal;

// Notes that `rule` refused the log; returns `err`, the open's errno.
int RefuseLog(LogRule rule, int err) {
    lastRefusal.rule = rule;
    return err;
}

// A user's or group's name into the refusal, or its number where it has no
// name that fits.
void NoteWho(const char* name, unsigned long number) {
    char* who = lastRefusal.who;
    if (name != nullptr && std::strlen(name) < sizeof lastRefusal.who)
        std::strcpy(who, name);
    else
        std::snprintf(who, sizeof lastRefusal.who, "%lu", number);
}

void NoteUser(uid_t uid) {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buf[4096];
    const bool named = os.getpwuid_r(uid, &entry, buf, sizeof buf, &found) == 0 && found;
    NoteWho(named ? found->pw_name : nullptr, uid);
}

void NoteGroup(gid_t gid) {
    struct group entry;
    struct group* found = nullptr;
    char buf[4096];
    const bool named = os.getgrgid_r(gid, &entry, buf, sizeof buf, &found) == 0 && found;
    NoteWho(named ? found->gr_name : nullptr, gid);
}

// The folder of the superuser's log must be the superuser's own, and no
// other user or group may write it: who can write a folder can put a link
// or a file of their own at any new name in it, a sticky folder such as
// /tmp included. 0, or EACCES.
int FolderRefusal(const struct stat& folder) {
    if (folder.st_uid != 0) {
        NoteUser(folder.st_uid);
        return RefuseLog(LogRule::kFolderUser, EACCES);
    }
    if (folder.st_mode & S_IWOTH) return RefuseLog(LogRule::kFolderOthers, EACCES);
    if ((folder.st_mode & S_IWGRP) && folder.st_gid != 0) {
        NoteGroup(folder.st_gid);
        return RefuseLog(LogRule::kFolderGroup, EACCES);
    }
    return 0;
}

// The superuser's log must be a regular file, or a FIFO, which a log reader
// may be; it must be the superuser's own (another user could read and
// forge it) with one link (a second one would be another name for it,
// perhaps of a file that is no log). 0, or the errno that refuses it.
int LogKindRefusal(const struct stat& log) {
    if (!S_ISREG(log.st_mode) && !S_ISFIFO(log.st_mode)) return RefuseLog(LogRule::kKind, ENOTSUP);
    if (log.st_uid != 0) {
        NoteUser(log.st_uid);
        return RefuseLog(LogRule::kOwner, EACCES);
    }
    if (log.st_nlink != 1) {
        lastRefusal.links = static_cast<unsigned long>(log.st_nlink);
        return RefuseLog(LogRule::kLinks, EACCES);
    }
    return 0;
}

// What the superuser may not write, by the status of a file that was there
// before the open: a log that breaks the rules above; any other file that
// is not a regular file (a device, a FIFO, a socket); and a regular file
// without any write permission bit, which is read-only as DOS has it,
// though the system would let the superuser write it. 0, or the errno that
// refuses it. A status that cannot be read refuses the file too: what
// cannot be checked is not written.
int SuperuserRefusal(int fd, bool log) {
    struct stat st;
    if (os.fstat(fd, &st) != 0) return SystemError(EIO);
    if (log) {
        if (const int err = LogKindRefusal(st)) return err;
    } else if (!S_ISREG(st.st_mode)) {
        return ENOTSUP;
    }
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    return 0;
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
inline void ForgetLocks(int handle) {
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
    int holder = os.open("/", O_PATH | O_CLOEXEC | O_NOCTTY, 0);
#else
    int holder = os.open("/dev/null", O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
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

// Opens `name` (in the folder `dir`, or by the name alone for AT_FDCWD)
// with the system's `flags`, and tells whether this open made the file. The
// rules for a file that was there before do not concern one that the open
// has just made: it belongs to the caller, whatever the umask gave it. So
// an open that may create tries an exclusive create first, and opens the
// file that is there when that finds one. -1 with errno set on failure.
inline int OpenFile(int dir, const char* name, unsigned oflag, int flags, unsigned pmode,
                    bool* created) {
    auto open = [&](int how) {
        const mode_t mode = static_cast<mode_t>(pmode & 0777);
        return dir == AT_FDCWD ? os.open(name, how, mode) : os.openat(dir, name, how, mode);
    };
    *created = (oflag & kOpenExcl) != 0;
    if ((oflag & kOpenCreate) && !*created) {
        const int fd = open(flags | O_EXCL);
        if (fd >= 0 || errno != EEXIST) {
            *created = fd >= 0;
            return fd;
        }
    }
    return open(flags);
}

// Splits the name of a log into its folder (the text before its last
// separator; "/" for a name right under the root, "." for a name without
// one) and its own name after that separator ("." for a name that ends with
// one, which names a folder and so fails as a folder fails). False when the
// folder's text does not fit `folder`, which the system could not take
// either.
bool SplitName(const char* path, char* folder, size_t size, const char** name) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::strcpy(folder, ".");
        *name = path;
        return true;
    }
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= size) return false;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    *name = slash[1] != '\0' ? slash + 1 : ".";
    return true;
}

// Opens a log for the superuser: first its folder, which must pass the
// folder rule, then the log by its own name in that very folder, so that
// no other folder can be put in its place between the two, and never
// through a symbolic link at its name: a link fails the open (ELOOP), and
// the file it names is neither made nor written. -1 with errno set on
// failure.
int OpenLogAsSuperuser(const char* path, unsigned oflag, unsigned pmode, bool* created) {
    char folder[PATH_MAX];
    const char* name = nullptr;
    if (!SplitName(path, folder, sizeof folder, &name)) return fail(ENAMETOOLONG);
    const int dir = os.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (dir < 0) return fail_system(EIO);
    struct stat st;
    int err = os.fstat(dir, &st) != 0 ? SystemError(EIO) : FolderRefusal(st);
    int fd = -1;
    if (err == 0) {
        const int flags = open_flags(oflag, kOpenFlags) | O_NOFOLLOW;
        fd = OpenFile(dir, name, oflag, flags, pmode, created);
        if (fd < 0) err = SystemError(EIO);
        if (err == ELOOP) RefuseLog(LogRule::kLink, ELOOP);
    }
    os.close(dir);
    if (fd < 0) return fail(err);
    return fd;
}

// Opens the file as the open flags say; the superuser's log by the rules of
// its own. -1 with errno and doserrno set on failure.
int OpenAsAsked(const char* path, unsigned oflag, unsigned pmode, bool* created) {
    if ((oflag & kOpenLog) && Superuser()) return OpenLogAsSuperuser(path, oflag, pmode, created);
    const int fd = OpenFile(AT_FDCWD, path, oflag, open_flags(oflag, kOpenFlags), pmode, created);
    if (fd < 0) return fail_system(EIO);
    return fd;
}

}  // namespace

int sopen(const char* path, unsigned oflag, unsigned shflag, unsigned pmode) {
    if (oflag & kOpenLog) lastRefusal = kNoRefusal;
    bool created = false;
    int fd = OpenAsAsked(path, oflag, pmode, &created);
    if (fd < 0) return -1;
    ForgetLocks(fd);
    const bool write = WantsWrite(oflag);
    const bool existed = !created;
    if (write && existed && Superuser()) {
        if (const int err = SuperuserRefusal(fd, (oflag & kOpenLog) != 0))
            return AbandonOpen(fd, err);
    }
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

void take_log_refusal(LogRefusal* out) {
    *out = service::lastRefusal;
    service::lastRefusal = service::kNoRefusal;
}

}  // namespace dos
