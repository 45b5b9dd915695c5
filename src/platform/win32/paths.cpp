// The current directories and the path style of the Win32 half. Full-path
// resolution is the portable one (platform/resolve.cpp), not the run-time
// library's: that one resolves ".." above the root to the root and a
// relative name on a drive that does not exist to that drive's root, where
// DOS's resolution fails. It asks this half for the current directory of a
// drive through getdcwd.
#include <cerrno>
#include <climits>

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

// The library takes an int size and refuses 0 through its invalid-parameter
// handler; a buffer of no bytes holds no directory.
int Room(size_t size) {
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

}  // namespace

char* getcwd(char* buf, size_t size) {
    if (size == 0) return Refuse(ERANGE);
    LibraryCall call;
    if (os._getcwd(buf, Room(size)) == nullptr) return RefuseRuntime(ERANGE);
    return buf;
}

// Drive 0 is the current drive, 1 A:, 2 B:, ... The library fails a drive
// that does not exist with EACCES.
char* getdcwd(int drive, char* buf, size_t size) {
    if (size == 0) return Refuse(ERANGE);
    LibraryCall call;
    if (os._getdcwd(drive, buf, Room(size)) == nullptr) return RefuseRuntime(EACCES);
    return buf;
}

int chdir(const char* path) {
    LibraryCall call;
    if (os._chdir(path) != 0) return fail_runtime(ENOENT);
    return 0;
}

}  // namespace native

const PathStyle& native_path_style() {
    return kWindowsPaths;
}

}  // namespace dos
