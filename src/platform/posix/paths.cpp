// Full-path resolution, the current directory and the separator rules of the
// POSIX half. Resolution is lexical, as DOS's is: symlinks are not followed
// and nothing on disk is consulted beyond the current directory.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/dos.h"
#include "platform/posix/posix.h"

namespace dos {
namespace native {
namespace {

// The text being built in the caller's buffer.
struct Result {
    char* buf;
    size_t size;  // the buffer's size, the terminating NUL included
    size_t len;   // characters so far, always at least 1 ("/")
};

// Appends one component (after a separator unless the text is the root).
bool Append(Result& r, const char* comp, size_t n) {
    size_t need = r.len + (r.buf[r.len - 1] == '/' ? 0 : 1) + n;
    if (need + 1 > r.size) return false;
    if (r.buf[r.len - 1] != '/') r.buf[r.len++] = '/';
    std::memcpy(r.buf + r.len, comp, n);
    r.len += n;
    r.buf[r.len] = '\0';
    return true;
}

// Drops the last component; false at the root.
bool Parent(Result& r) {
    if (r.len == 1) return false;
    size_t i = r.len - 1;
    while (i > 0 && r.buf[i] != '/') --i;
    r.len = i == 0 ? 1 : i;
    r.buf[r.len] = '\0';
    return true;
}

char* Failed(int err) {
    fail(err);
    return nullptr;
}

// The current directory, read from the system once and then kept: the
// program changes it only through chdir(), which forgets it. This saves a
// system call on every resolution of a relative name.
struct CurrentDir {
    char text[PATH_MAX];
    size_t len = 0;  // 0: not known
};
CurrentDir current;

// Copies the current directory into buf; false with errno set on failure.
bool ReadCurrentDir(char* buf, size_t size) {
    if (current.len == 0) {
        if (::getcwd(current.text, sizeof current.text) == nullptr) return false;
        current.len = std::strlen(current.text);
    }
    if (current.len + 1 > size) {
        errno = ERANGE;
        return false;
    }
    std::memcpy(buf, current.text, current.len + 1);
    return true;
}

// Starts the result with the current directory or the root.
bool Start(Result& r, bool absolute) {
    if (absolute) {
        if (r.size < 2) {
            fail(ERANGE);
            return false;
        }
        r.buf[0] = '/';
        r.buf[1] = '\0';
        r.len = 1;
        return true;
    }
    if (!ReadCurrentDir(r.buf, r.size)) {
        fail_errno();
        return false;
    }
    r.len = std::strlen(r.buf);
    return true;
}

}  // namespace

char* fullpath(char* buf, const char* path, size_t size) {
    if (path == nullptr || *path == '\0') return Failed(ENOENT);
    Result r = {buf, size, 0};
    if (!Start(r, path[0] == '/')) return nullptr;
    const char* p = path;
    while (*p != '\0') {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end != '\0' && *end != '/') ++end;
        size_t n = static_cast<size_t>(end - p);
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            if (!Parent(r)) return Failed(ENOENT);
        } else if (n > 0 && !(n == 1 && p[0] == '.')) {
            if (!Append(r, p, n)) return Failed(ERANGE);
        }
        p = end;
    }
    size_t given = std::strlen(path);
    if (path[given - 1] == '/' && r.buf[r.len - 1] != '/') {
        if (r.len + 2 > r.size) return Failed(ERANGE);
        r.buf[r.len++] = '/';
        r.buf[r.len] = '\0';
    }
    return buf;
}

char* getcwd(char* buf, size_t size) {
    if (!ReadCurrentDir(buf, size)) return Failed(errno);
    return buf;
}

int chdir(const char* path) {
    current.len = 0;
    if (::chdir(path) != 0) return fail_errno();
    return 0;
}

}  // namespace native

bool is_sep(char c) {
    return c == '/';
}
char sep() {
    return '/';
}
bool is_drive_sep(char) {
    return false;
}

}  // namespace dos
