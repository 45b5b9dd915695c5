// The current directories and the path style of the Win32 half. Full-path
// resolution is the portable one (platform/resolve.cpp), not the run-time
// library's: that one resolves ".." above the root to the root and a
// relative name on a drive that does not exist to that drive's root, where
// DOS's resolution fails. It asks this half for the current directory of a
// drive through getdcwd. The system's directories come in UTF-16 and go to
// the caller in UTF-8.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/pathstyle.h"
#include "platform/primitives.h"
#include "platform/win32/win32.h"

namespace dos {
namespace service {
namespace {

char* Refuse(int err) {
    fail(err);
    return nullptr;
}

// The directory `wide` in UTF-8 in the caller's `size` bytes: buf, or null
// with ERANGE when it does not fit.
char* Narrowed(const wchar_t* wide, char* buf, size_t size) {
    std::string text = narrow(wide);
    if (text.size() >= size) return Refuse(ERANGE);
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return buf;
}

// The current directory as the system keeps it (the library's own call holds
// it in a buffer of the old limit of 260 in some builds, Wine's among them):
// true, or false with the system's error.
bool Current(std::wstring* out) {
    wchar_t small[MAX_PATH + 1];
    DWORD n = os.GetCurrentDirectoryW(MAX_PATH + 1, small);
    if (n == 0) return false;
    if (n <= MAX_PATH) {
        out->assign(small, n);
        return true;
    }
    out->assign(n, L'\0');
    DWORD got = os.GetCurrentDirectoryW(n, &(*out)[0]);
    if (got == 0 || got >= n) return false;
    out->resize(got);
    return true;
}

char* FailCurrent(int err) {
    DWORD code = GetLastError();
    errno = err;
    doserrno = code != 0 ? static_cast<int>(code) : dos_error_for(err);
    return nullptr;
}

// A drive's letter for its number (1 A:, 2 B:, ...), in either case.
bool OnDrive(const std::wstring& dir, int drive) {
    if (dir.size() < 2 || dir[1] != L':') return false;
    wchar_t c = dir[0];
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return c - L'A' + 1 == drive;
}

// The DOS error of a drive that does not exist.
constexpr int kDosErrInvalidDrive = 15;

// True when drive `drive` (1 A:, 2 B:, ...) exists.
bool DriveExists(int drive) {
    return drive >= 1 && drive <= 26 && (os.GetLogicalDrives() & (1u << (drive - 1))) != 0;
}

// The current directory of another drive, by the system's own rule: the
// full path of "X:.". The system keeps it in the environment variable "=X:"
// that the command prompt sets on "cd X:\dir" (the library's _wgetdcwd
// does not read it under Wine), and takes the drive's root where there is
// none. Into a buffer of the old longest path first, and into one of the
// size the system asks for when that is too small.
char* DriveDirectory(int drive, char* buf, size_t size) {
    if (!DriveExists(drive)) {
        errno = EACCES;
        doserrno = kDosErrInvalidDrive;
        return nullptr;
    }
    const wchar_t dot[] = {static_cast<wchar_t>(L'A' + drive - 1), L':', L'.', L'\0'};
    wchar_t small[MAX_PATH + 1];
    DWORD n = os.GetFullPathNameW(dot, MAX_PATH + 1, small, nullptr);
    if (n == 0) return FailCurrent(EACCES);
    if (n <= MAX_PATH) return Narrowed(small, buf, size);
    std::wstring large(n, L'\0');
    DWORD got = os.GetFullPathNameW(dot, n, &large[0], nullptr);
    if (got == 0 || got >= n) return FailCurrent(EACCES);
    large.resize(got);
    return Narrowed(large.c_str(), buf, size);
}

}  // namespace

char* getcwd(char* buf, size_t size) {
    if (size == 0) return Refuse(ERANGE);
    std::wstring dir;
    if (!Current(&dir)) return FailCurrent(ERANGE);
    return Narrowed(dir.c_str(), buf, size);
}

// Drive 0 is the current drive, 1 A:, 2 B:, ... A drive that does not exist
// fails with EACCES, as the library fails it, and the DOS error "invalid
// drive".
char* getdcwd(int drive, char* buf, size_t size) {
    if (size == 0) return Refuse(ERANGE);
    std::wstring dir;
    bool current = Current(&dir);
    if (drive == 0) return current ? Narrowed(dir.c_str(), buf, size) : FailCurrent(EACCES);
    if (current && OnDrive(dir, drive)) return Narrowed(dir.c_str(), buf, size);
    return DriveDirectory(drive, buf, size);
}

// The system sets no current directory by a long-path name, so the name goes
// as it is.
int chdir(const char* path) {
    WideText name(path, false);
    if (!name.ok()) return fail_unnamed();
    LibraryCall call;
    if (os._wchdir(name.get()) != 0) return fail_system(ENOENT);
    return 0;
}

}  // namespace service

const PathStyle& kNativePaths = kWindowsPaths;

const PathStyle& native_path_style() {
    return kNativePaths;
}

}  // namespace dos
