// The current directories and the path style of the Win32 half. Full-path
// resolution is the portable one (platform/resolve.cpp), not the run-time
// library's: that one resolves ".." above the root to the root and a
// relative name on a drive that does not exist to that drive's root, where
// DOS's resolution fails. It asks this half for the current directory of a
// drive through getdcwd. The system's directories come in UTF-16 and go to
// the caller in UTF-8.
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/pathstyle.h"
#include "platform/primitives.h"
#include "platform/win32/win32.h"

namespace dos {
namespace native {
namespace {

char* Refuse(int err) {
    fail(err);
    return nullptr;
}

char* RefuseRuntime(int fallback) {
    fail_runtime(fallback);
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

// A current directory, read by `read` (the library's call, given a wide
// buffer and its size in units): into a buffer of the old longest path
// first, and into one of the longest path when that is too small. A failure
// is the library's, or `fallback` where it set no error.
template <typename Read>
char* CurrentDirectory(Read read, char* buf, size_t size, int fallback) {
    if (size == 0) return Refuse(ERANGE);
    wchar_t small[MAX_PATH + 1];
    {
        LibraryCall call;
        if (read(small, MAX_PATH + 1) != nullptr) return Narrowed(small, buf, size);
        if (errno != ERANGE) return RefuseRuntime(fallback);
    }
    std::wstring large(max_path() + 1, L'\0');
    LibraryCall call;
    if (read(&large[0], static_cast<int>(large.size())) == nullptr) {
        return RefuseRuntime(fallback);
    }
    return Narrowed(large.c_str(), buf, size);
}

}  // namespace

char* getcwd(char* buf, size_t size) {
    return CurrentDirectory([](wchar_t* wide, int room) { return os._wgetcwd(wide, room); }, buf,
                            size, ERANGE);
}

// Drive 0 is the current drive, 1 A:, 2 B:, ... The library fails a drive
// that does not exist with EACCES.
char* getdcwd(int drive, char* buf, size_t size) {
    return CurrentDirectory(
        [drive](wchar_t* wide, int room) { return os._wgetdcwd(drive, wide, room); }, buf, size,
        EACCES);
}

// The system sets no current directory by a long-path name, so the name goes
// as it is.
int chdir(const char* path) {
    WideText name(path, false);
    if (!name.ok()) return fail_unnamed();
    LibraryCall call;
    if (os._wchdir(name.get()) != 0) return fail_runtime(ENOENT);
    return 0;
}

}  // namespace native

const PathStyle& native_path_style() {
    return kWindowsPaths;
}

}  // namespace dos
