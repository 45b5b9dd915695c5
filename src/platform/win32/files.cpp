// Handle-level file calls of the Win32 half: open with the system's own share
// modes, close, commit, and the single calls under the portable read, write,
// seek, change of length and region locking, on the C run-time library's
// DOS-heritage calls and the system's LockFile.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/win32/win32.h"

namespace dos {
namespace native {
namespace {

// Without the binary flag the file is opened in text mode: LF is written as
// CR LF and read back as LF. Handles are not inherited by child processes.
constexpr OpenFlagValues kOpenFlags = {_O_RDONLY, _O_WRONLY, _O_RDWR,   _O_APPEND, _O_CREAT,
                                       _O_TRUNC,  _O_EXCL,   _O_BINARY, _O_TEXT,   _O_NOINHERIT};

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
    intptr_t h = os._get_osfhandle(handle);
    if (h == -1) return false;
    DWORD type = os.GetFileType(reinterpret_cast<HANDLE>(h));
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// Fails a lock call with the system's error `code`.
int FailLock(DWORD code) {
    errno = code == ERROR_INVALID_HANDLE ? EBADF : EACCES;
    doserrno = static_cast<int>(code);
    return -1;
}

}  // namespace

int sopen(const char* path, unsigned oflag, unsigned shflag, unsigned pmode) {
    LibraryCall call;
    int fd = os._sopen(path, open_flags(oflag, kOpenFlags), ShareFlags(shflag), Permission(pmode));
    if (fd < 0) return fail_system(EINVAL);
    return fd;
}

int close(int handle) {
    LibraryCall call;
    if (os._close(handle) < 0) return fail_system(EBADF);
    return 0;
}

int commit(int handle) {
    LibraryCall call;
    if (os._commit(handle) == 0) return 0;
    int err = errno;
    unsigned long code = _doserrno;
    // A pipe or the console has nothing to flush: DOS's commit succeeds there.
    if (IsOpenDevice(handle)) return 0;
    errno = err;
    _doserrno = code;
    return fail_system(EBADF);
}

int read_some(int handle, void* buf, unsigned count) {
    LibraryCall call;
    int n = os._read(handle, buf, count);
    if (n < 0) return fail_system(EBADF);
    return n;
}

// A pipe whose reader has gone fails a write with ERROR_BROKEN_PIPE (which
// the library calls EPIPE) or, while the pipe is being closed, with
// ERROR_NO_DATA (which it calls EINVAL): both are a broken pipe, EPIPE, as
// on POSIX, so that the channels leave such a console or log out.
int write_some(int handle, const void* buf, unsigned count) {
    LibraryCall call;
    int n = os._write(handle, buf, count);
    if (n >= 0) return n;
    if (_doserrno == ERROR_BROKEN_PIPE || _doserrno == ERROR_NO_DATA) errno = EPIPE;
    return fail_system(EBADF);
}

// The library's writes block until done.
void await_writable(int) {}

int64_t seek(int handle, int64_t offset, int origin) {
    LibraryCall call;
    int64_t pos = os._lseeki64(handle, offset, origin);
    if (pos < 0) return fail_system(EBADF);
    return pos;
}

int truncate(int handle, int64_t size) {
    LibraryCall call;
    if (os._chsize(handle, static_cast<long>(size)) < 0) return fail_system(EBADF);
    return 0;
}

// Region locks on the system's LockFile, as the library's _locking does them
// (which Wine's library leaves without an error number and without its
// retries). Windows has no shared region lock, so the read-lock modes lock
// as the others do.
int lock_region(int handle, int64_t start, uint32_t length, bool unlock) {
    HANDLE h = reinterpret_cast<HANDLE>(os._get_osfhandle(handle));
    DWORD low = static_cast<DWORD>(start & 0xFFFFFFFF);
    DWORD high = static_cast<DWORD>(start >> 32);
    if (unlock) return os.UnlockFile(h, low, high, length, 0) ? 0 : FailLock(GetLastError());
    if (os.LockFile(h, low, high, length, 0)) return 0;
    DWORD code = GetLastError();
    return code == ERROR_LOCK_VIOLATION ? 1 : FailLock(code);
}

void pause_seconds(unsigned seconds) {
    Sleep(seconds * 1000);
}

}  // namespace native
}  // namespace dos
