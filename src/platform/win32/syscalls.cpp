// The system-call table of the Win32 half and the errno-to-DOS error mapping.
//
// The run-time library keeps the DOS error number of its last failing call in
// _doserrno; a failing entry copies it into dos::doserrno. set_error (used by
// the few entries that fail on their own and by replacement entries in tests)
// maps errno through the same table as the POSIX half.
//
// Both tables hold plain function addresses, so they are constant-initialised
// and valid while other units' static constructors run.
#include <cerrno>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/win32/console.h"
#include "platform/win32/win32.h"

namespace dos {

int doserrno = 0;

namespace {

constexpr Syscalls kWin32Calls = {
    win32::sopen,     win32::read,     win32::write,     win32::lseek,    win32::close,
    win32::commit,    win32::unlink,   win32::rename,    win32::access,   win32::stat,
    win32::fstat,     win32::utime,    win32::chsize,    win32::locking,  win32::fullpath,
    win32::getcwd,    win32::findfirst, win32::findnext, win32::findclose, win32::kbhit,
    win32::getch,     win32::isatty,   win32::clock,     win32::time,     win32::malloc,
};

struct ErrorMap {
    int err;
    int dos;
};

// DOS error numbers: 1 invalid function, 2 file not found, 3 path not found,
// 4 too many open files, 5 access denied, 6 invalid handle, 8 not enough
// memory, 17 not the same device, 21 not ready, 31 general failure, 32
// sharing violation, 33 lock violation, 36 sharing buffer exceeded, 39 disk
// full, 80 file exists, 87 invalid parameter.
constexpr ErrorMap kErrorMap[] = {
    {ENOENT, 2},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},   {EMFILE, 4},
    {ENFILE, 4},   {EACCES, 5},   {EPERM, 5},        {EROFS, 5},   {EISDIR, 5},
    {ENOTEMPTY, 5}, {EBADF, 6},   {ENOMEM, 8},       {EXDEV, 17},  {ENXIO, 21},
    {ENODEV, 21},  {EAGAIN, 21},  {EIO, 31},         {EBUSY, 32},  {ETXTBSY, 32},
    {EDEADLK, 33}, {ENOLCK, 36},  {ENOSPC, 39},      {EFBIG, 39},  {EEXIST, 80},
    {EINVAL, 87},  {ERANGE, 87},  {EOVERFLOW, 87},   {ESPIPE, 87}, {ENOSYS, 1},
    {ENOTTY, 1},
};

// The DOS number of an errno value that the table does not name.
constexpr int kDosGeneralFailure = 31;

}  // namespace

Syscalls sys = kWin32Calls;
const Syscalls sys_default = kWin32Calls;

int dos_error_for(int err) {
    if (err == 0) return 0;
    for (const ErrorMap& row : kErrorMap) {
        if (row.err == err) return row.dos;
    }
    return kDosGeneralFailure;
}

void set_error(int err) {
    errno = err;
    doserrno = dos_error_for(err);
}

namespace win32 {

LibraryCall::LibraryCall() : saved_(errno) {
    errno = 0;
    _doserrno = 0;
}

LibraryCall::~LibraryCall() {
    if (errno == 0) errno = saved_;
}

int fail_runtime(int fallback) {
    if (errno == 0) errno = fallback;
    int err = errno;
    unsigned long code = _doserrno;
    doserrno = code != 0 ? static_cast<int>(code) : dos_error_for(err);
    return -1;
}

int fail(int err) {
    set_error(err);
    return -1;
}

}  // namespace win32
}  // namespace dos
