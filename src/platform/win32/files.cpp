// Handle-level file calls of the Win32 half: open with the system's own share
// modes, read, write, seek, close, commit, change of length and region
// locking, all on the C run-time library's DOS-heritage calls.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/dos.h"
#include "platform/win32/win32.h"

namespace dos {
namespace native {
namespace {

// The run-time library's open flags for the DOS ones. Without the binary flag
// the file is opened in text mode: LF is written as CR LF and read back as LF.
int OpenFlags(unsigned oflag) {
    int flags = _O_NOINHERIT;
    if (oflag & kOpenRdWr) {
        flags |= _O_RDWR;
    } else if (oflag & kOpenWrOnly) {
        flags |= _O_WRONLY;
    } else {
        flags |= _O_RDONLY;
    }
    if (oflag & kOpenAppend) flags |= _O_APPEND;
    if (oflag & kOpenCreate) flags |= _O_CREAT;
    if (oflag & kOpenTrunc) flags |= _O_TRUNC;
    if (oflag & kOpenExcl) flags |= _O_EXCL;
    flags |= (oflag & kOpenBinary) ? _O_BINARY : _O_TEXT;
    return flags;
}

// The DOS sharing field is three bits wide: 1 deny all, 2 deny write, 3 deny
// read, 4 deny none. Compatibility mode (0) and unknown values share freely.
int ShareFlags(unsigned shflag) {
    switch (shflag & 0x70) {
        case kShareDenyRW:
            return _SH_DENYRW;
        case kShareDenyWr:
            return _SH_DENYWR;
        case 0x30:
            return _SH_DENYRD;
        default:
            return _SH_DENYNO;
    }
}

int Permission(unsigned pmode) {
    int mode = 0;
    if (pmode & 0x0100) mode |= _S_IREAD;
    if (pmode & 0x0080) mode |= _S_IWRITE;
    return mode;
}

// True for a handle that is open on something other than a disk file.
bool IsOpenDevice(int handle) {
    intptr_t os = _get_osfhandle(handle);
    if (os == -1) return false;
    DWORD type = GetFileType(reinterpret_cast<HANDLE>(os));
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

constexpr int kLockAttempts = 10;

// Fails a lock call with the system's error `code`.
int FailLock(DWORD code, int err) {
    errno = code == ERROR_INVALID_HANDLE ? EBADF : err;
    doserrno = static_cast<int>(code);
    return -1;
}

}  // namespace

int sopen(const char* path, unsigned oflag, unsigned shflag, unsigned pmode) {
    LibraryCall call;
    int fd = _sopen(path, OpenFlags(oflag), ShareFlags(shflag), Permission(pmode));
    if (fd < 0) return fail_runtime();
    return fd;
}

int read(int handle, void* buf, unsigned count) {
    unsigned want = count > INT_MAX ? INT_MAX : count;
    LibraryCall call;
    int n = _read(handle, buf, want);
    if (n < 0) return fail_runtime(EBADF);
    return n;
}

// Writes until all is written, the device takes no more (a write of 0) or a
// write fails. Only a failure before the first byte is an error; otherwise the
// count written so far is the result, and a short count means a full device.
int write(int handle, const void* buf, unsigned count) {
    const char* p = static_cast<const char*>(buf);
    unsigned want = count > INT_MAX ? INT_MAX : count;
    unsigned done = 0;
    while (done < want) {
        LibraryCall call;
        int n = _write(handle, p + done, want - done);
        if (n > 0) {
            done += static_cast<unsigned>(n);
        } else if (n == 0) {
            break;
        } else {
            fail_runtime(EBADF);
            if (done == 0) return -1;
            break;
        }
    }
    return static_cast<int>(done);
}

int32_t lseek(int handle, int32_t offs, int org) {
    if (org < 0 || org > 2) return fail(EINVAL);
    LibraryCall call;
    // A move from the end cannot tell where it started; note that first, so
    // that a refused position can be undone.
    int64_t before = 0;
    if (org == SEEK_END) {
        before = _lseeki64(handle, 0, SEEK_CUR);
        if (before < 0) return fail_runtime(EBADF);
    }
    int64_t pos = _lseeki64(handle, offs, org);
    if (pos < 0) return fail_runtime(EBADF);
    if (pos > INT32_MAX) {
        if (org == SEEK_CUR) before = pos - offs;
        _lseeki64(handle, before, SEEK_SET);
        return fail(EOVERFLOW);
    }
    return static_cast<int32_t>(pos);
}

int close(int handle) {
    LibraryCall call;
    if (_close(handle) < 0) return fail_runtime(EBADF);
    return 0;
}

int commit(int handle) {
    LibraryCall call;
    if (_commit(handle) == 0) return 0;
    int err = errno;
    unsigned long code = _doserrno;
    // A pipe or the console has nothing to flush: DOS's commit succeeds there.
    if (IsOpenDevice(handle)) return 0;
    errno = err;
    _doserrno = code;
    return fail_runtime(EBADF);
}

int chsize(int handle, int32_t size) {
    if (size < 0) return fail(EINVAL);
    LibraryCall call;
    if (_chsize(handle, size) < 0) return fail_runtime(EBADF);
    return 0;
}

// Region locks on the system's LockFile, as the library's _locking does them
// (which Wine's library leaves without an error number and without its
// retries): unlock; lock with up to ten attempts a second apart; lock once.
// Windows has no shared region lock, so the read-lock modes lock as the
// others do.
int locking(int handle, int mode, int32_t count) {
    if (count < 0 || mode < kLockUnlock || mode > kLockReadNoWait) return fail(EINVAL);
    LibraryCall call;
    int64_t start = _lseeki64(handle, 0, SEEK_CUR);
    if (start < 0) return fail_runtime(EBADF);
    HANDLE os = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    DWORD low = static_cast<DWORD>(start & 0xFFFFFFFF);
    DWORD high = static_cast<DWORD>(start >> 32);
    DWORD len = static_cast<DWORD>(count);
    if (mode == kLockUnlock) {
        if (UnlockFile(os, low, high, len, 0)) return 0;
        return FailLock(GetLastError(), EACCES);
    }
    bool retry = mode == kLockRetry || mode == kLockReadRetry;
    int attempts = retry ? kLockAttempts : 1;
    for (int i = 0; i < attempts; ++i) {
        if (i > 0) Sleep(1000);
        if (LockFile(os, low, high, len, 0)) return 0;
        if (GetLastError() != ERROR_LOCK_VIOLATION) return FailLock(GetLastError(), EACCES);
    }
    return FailLock(ERROR_LOCK_VIOLATION, retry ? EDEADLK : EACCES);
}

}  // namespace native
}  // namespace dos
