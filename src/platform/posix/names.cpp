// File calls by name of the POSIX half: delete, rename, existence test and
// setting a file's times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos.h"
#include "platform/posix/posix.h"
#include "platform/primitives.h"

namespace dos {
namespace service {
namespace {

// DOS's rename never replaces an existing file. Where the kernel can refuse
// to replace (renameat2 with RENAME_NOREPLACE), it does; a system or file
// system that cannot falls back to a test before the rename.
int RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    int r = os.renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (r == 0 || (errno != EINVAL && errno != ENOSYS)) return r;
#endif
    struct stat st;
    if (os.fstatat(AT_FDCWD, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return os.rename(from, to);
}

}  // namespace

int unlink(const char* path) {
    if (os.unlink(path) < 0) return fail_system(EIO);
    return 0;
}

int rename(const char* from, const char* to) {
    if (RenameNoReplace(from, to) < 0) return fail_system(EIO);
    return 0;
}

int access(const char* path, int mode) {
    if (os.access(path, mode & (R_OK | W_OK)) < 0) return fail_system(EIO);
    return 0;
}

// Null times set both to now, as utime(path, NULL) does.
int utime(const char* path, const UtimBuf* times) {
    struct timespec ts[2];
    if (times != nullptr) {
        ts[0].tv_sec = times->actime;
        ts[0].tv_nsec = 0;
        ts[1].tv_sec = times->modtime;
        ts[1].tv_nsec = 0;
    }
    if (os.utimensat(AT_FDCWD, path, times != nullptr ? ts : nullptr, 0) < 0)
        return fail_system(EIO);
    return 0;
}

}  // namespace service
}  // namespace dos
