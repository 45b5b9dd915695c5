// Handle-level file calls of the Win32 half: open with the system's own share
// modes, close, commit, and the single calls under the portable read, write,
// seek, change of length and region locking, on the C run-time library's
// DOS-heritage calls and the system's LockFile. Names go to the system in
// UTF-16; writes to a console go out as wide text.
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
namespace service {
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

bool IsSep(char c) {
    return c == '\\' || c == '/';
}

// The name after the device prefix "\\.\" of `path`, or null.
const char* DeviceName(const char* path) {
    if (!IsSep(path[0]) || !IsSep(path[1]) || path[2] != '.' || !IsSep(path[3])) return nullptr;
    return path + 4;
}

// True when `name` begins with the `n` letters `upper`, in any case.
bool Begins(const char* name, const char* upper, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

// The end of a device's name: nothing more, or its colon.
bool Ends(const char* rest) {
    return rest[0] == '\0' || (rest[0] == ':' && rest[1] == '\0');
}

bool IsNullDevice(const char* name) {
    return Begins(name, "NUL", 3) && Ends(name + 3);
}

// CON, AUX, PRN, COM1 to COM9, LPT1 to LPT9: the character devices of DOS
// other than the null device, and the console's input and output, CONIN$
// and CONOUT$, as the path resolution names them.
bool IsCharacterDevice(const char* name) {
    for (const char* d : {"CON", "AUX", "PRN"}) {
        if (Begins(name, d, 3) && Ends(name + 3)) return true;
    }
    if (Begins(name, "CONIN$", 6) && Ends(name + 6)) return true;
    if (Begins(name, "CONOUT$", 7) && Ends(name + 7)) return true;
    bool numbered = Begins(name, "COM", 3) || Begins(name, "LPT", 3);
    return numbered && name[3] >= '1' && name[3] <= '9' && Ends(name + 4);
}

bool IsBrokenPipe(unsigned long code) {
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
}

bool IsOpenCharacterDevice(int handle) {
    intptr_t h = os._get_osfhandle(handle);
    return h != -1 && os.GetFileType(reinterpret_cast<HANDLE>(h)) == FILE_TYPE_CHAR;
}

// Fails a lock call with the system's error `code`.
int FailLock(DWORD code) {
    errno = code == ERROR_INVALID_HANDLE ? EBADF : EACCES;
    doserrno = static_cast<int>(code);
    return -1;
}

// The bytes at the start of a file that a held file's writer reads and
// rewrites (the seven bytes of an event file's header).
constexpr DWORD kHeaderBytes = 7;

// True for an open that holds the file against other writers: a deny mode
// with write access.
bool HoldsForWriting(unsigned oflag, unsigned shflag) {
    const bool writes = (oflag & (kOpenWrOnly | kOpenRdWr)) != 0;
    return writes && (shflag & (kShareDenyRW | kShareDenyWr)) != 0;
}

// Looks for another program's region lock on the header of the file just
// opened as `fd`: an exclusive lock that fails at once, taken and let go
// again. The system enforces region locks on every read and write, so a
// header that another program has locked could be neither read nor written
// back; the open fails instead, as a file held by a share mode does, so that
// a caller that waits for such a file waits for this one too. A lock taken
// after the probe makes the read or the write fail, with nothing written.
// The probe is not held: other programs may go on reading the file. Where
// the system cannot lock the handle (a device, a pipe, a file system without
// locks) there is nothing to look for. 0, or -1 with the handle closed,
// errno EACCES and doserrno the system's sharing or lock violation.
int ProbeHeaderLock(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(os._get_osfhandle(fd));
    OVERLAPPED at = {};
    constexpr DWORD kFlags = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    if (os.LockFileEx(h, kFlags, 0, kHeaderBytes, 0, &at)) {
        os.UnlockFileEx(h, 0, kHeaderBytes, 0, &at);
        return 0;
    }
    DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_SHARING_VIOLATION) return 0;
    os._close(fd);
    errno = EACCES;
    doserrno = static_cast<int>(code);
    return -1;
}

}  // namespace

// A character device other than the null device (a console, a serial or
// printer port) is no file: a read from it would wait for input that may
// never come, and a console cannot even be opened for reading and writing.
// Opened with read access, it reads as empty, as the null device does: the
// null device is opened in its place. A write-only open (a log) reaches the
// device itself. An open that holds a file for writing then looks for
// another program's region lock on its header (ProbeHeaderLock).
int sopen(const char* path, unsigned oflag, unsigned shflag, unsigned pmode) {
    const int flags = open_flags(oflag, kOpenFlags);
    const int share = ShareFlags(shflag);
    const int perm = Permission(pmode);
    const bool reads = (oflag & kOpenRdWr) != 0 || (oflag & kOpenWrOnly) == 0;
    const char* device = reads ? DeviceName(path) : nullptr;
    if (device != nullptr && IsCharacterDevice(device)) {
        path = "NUL";
        device = nullptr;
    }
    WideText name(path);
    if (!name.ok()) return fail_unnamed();
    LibraryCall call;
    int fd = os._wsopen(name.get(), flags, share, perm);
    if (fd < 0) return fail_system(EINVAL);
    // Another name of the device space may be a character device too.
    if (device != nullptr && !IsNullDevice(device) && IsOpenCharacterDevice(fd)) {
        os._close(fd);
        fd = os._wsopen(L"NUL", flags, share, perm);
        if (fd < 0) return fail_system(EINVAL);
    }
    if (HoldsForWriting(oflag, shflag) && ProbeHeaderLock(fd) < 0) return -1;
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
// the library calls EPIPE), while the pipe is being closed with
// ERROR_NO_DATA, or, once its reader has closed its end (Wine's pipe to a
// Unix reader that has gone), with ERROR_PIPE_NOT_CONNECTED (both of which
// the library calls EINVAL): all three are a broken pipe, EPIPE, as on
// POSIX, so that the channels leave such a console or log out.
int write_some(int handle, const void* buf, unsigned count) {
    HANDLE console = nullptr;
    if (on_console(handle, &console)) {
        return write_console(console, static_cast<const char*>(buf), count);
    }
    LibraryCall call;
    int n = os._write(handle, buf, count);
    if (n >= 0) return n;
    if (IsBrokenPipe(_doserrno)) errno = EPIPE;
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
int lock_region(int handle, int64_t start, uint32_t length, Region op) {
    HANDLE h = reinterpret_cast<HANDLE>(os._get_osfhandle(handle));
    DWORD low = static_cast<DWORD>(start & 0xFFFFFFFF);
    DWORD high = static_cast<DWORD>(start >> 32);
    if (op == Region::kUnlock)
        return os.UnlockFile(h, low, high, length, 0) ? 0 : FailLock(GetLastError());
    if (os.LockFile(h, low, high, length, 0)) return 0;
    DWORD code = GetLastError();
    return code == ERROR_LOCK_VIOLATION ? 1 : FailLock(code);
}

void pause_seconds(unsigned seconds) {
    os.Sleep(seconds * 1000);
}

}  // namespace service

// A log is opened as any file here (kOpenLog maps to no flag of the
// system's): no rule of the POSIX superuser's refuses one.
void take_log_refusal(LogRefusal* out) {
    *out = LogRefusal{LogRule::kNone, {}, 0};
}

}  // namespace dos
