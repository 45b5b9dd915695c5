// Full-path resolution, the current directory and the separator rules of the
// Win32 half. Resolution is the system's: drive letters, UNC prefixes, both
// separators (the result has backslashes), "." and ".." removed.
#include <direct.h>
#include <stdlib.h>

#include <cerrno>
#include <climits>

#include "platform/dos.h"
#include "platform/win32/win32.h"

namespace dos {
namespace native {
namespace {

// Fails a call that returns a text: errno and doserrno set, null.
char* Refuse(int err) {
    fail(err);
    return nullptr;
}

char* RefuseRuntime(int fallback) {
    fail_runtime(fallback);
    return nullptr;
}

}  // namespace

char* fullpath(char* buf, const char* path, size_t size) {
    // The library would resolve an empty text to the current directory.
    if (path == nullptr || *path == '\0') return Refuse(ENOENT);
    // The library fails a result too long for the buffer, not always with
    // ERANGE set.
    LibraryCall call;
    if (_fullpath(buf, path, size) == nullptr) return RefuseRuntime(ERANGE);
    return buf;
}

char* getcwd(char* buf, size_t size) {
    int room = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    LibraryCall call;
    if (_getcwd(buf, room) == nullptr) return RefuseRuntime(ERANGE);
    return buf;
}

int chdir(const char* path) {
    LibraryCall call;
    if (_chdir(path) != 0) return fail_runtime(ENOENT);
    return 0;
}

}  // namespace native

bool is_sep(char c) {
    return c == '\\' || c == '/';
}
char sep() {
    return '\\';
}
bool is_drive_sep(char c) {
    return c == ':';
}

}  // namespace dos
