// The current directory and the path style of the POSIX half. Full-path
// resolution is the portable one (platform/resolve.cpp); it asks this half
// for the current directory through getdcwd.
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/dos.h"
#include "platform/pathstyle.h"
#include "platform/posix/posix.h"
#include "platform/primitives.h"

namespace dos {
namespace service {
namespace {

// DOS's error for a drive that does not exist.
constexpr int kDosErrInvalidDrive = 15;

// The current directory, read from the system once and then kept: the
// program changes it only through chdir(), which forgets it. This saves a
// system call on every resolution of a relative name.
struct CurrentDir {
    char text[PATH_MAX] = {};
    size_t len = 0;  // 0: not known
};
CurrentDir current;

// Copies the current directory into buf; false with errno set on failure.
inline bool ReadCurrentDir(char* buf, size_t size) {
    if (current.len == 0) {
        if (os.getcwd(current.text, sizeof current.text) == nullptr) return false;
        current.len = std::strlen(current.text);
    }
    if (current.len + 1 > size) {
        errno = ERANGE;
        return false;
    }
    std::memcpy(buf, current.text, current.len + 1);
    return true;
}

// The current directory into buf, or null with errno and doserrno set.
inline char* CurrentDirInto(char* buf, size_t size) {
    if (!ReadCurrentDir(buf, size)) {
        fail_system(EIO);
        return nullptr;
    }
    return buf;
}

}  // namespace

char* getcwd(char* buf, size_t size) {
    return CurrentDirInto(buf, size);
}

// POSIX has one tree and so only the current drive, drive 0. Any other
// fails as the DOS library fails a drive that does not exist.
char* getdcwd(int drive, char* buf, size_t size) {
    if (drive != 0) {
        fail(EACCES);
        doserrno = kDosErrInvalidDrive;
        return nullptr;
    }
    return CurrentDirInto(buf, size);
}

int chdir(const char* path) {
    current.len = 0;
    if (os.chdir(path) != 0) return fail_system(EIO);
    return 0;
}

}  // namespace service

const PathStyle& kNativePaths = kPosixPaths;

const PathStyle& native_path_style() {
    return kNativePaths;
}

}  // namespace dos
