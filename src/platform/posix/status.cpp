// File status by name and by handle for the POSIX half. Sizes and times are
// 32-bit in the DOS record; a value that does not fit fails with EOVERFLOW
// instead of wrapping.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "platform/dos.h"
#include "platform/posix/posix.h"
#include "platform/primitives.h"

namespace dos {
namespace service {
namespace {

int Fill(const struct stat& st, Stat* rec) {
    const unsigned attrib =
        (S_ISDIR(st.st_mode) ? kAttrDir : 0) | ((st.st_mode & S_IWUSR) == 0 ? kAttrReadOnly : 0);
    return store_stat(st.st_size, st.st_atime, st.st_mtime, st.st_ctime,
                      static_cast<uint16_t>(attrib), rec);
}

}  // namespace

int stat(const char* path, Stat* rec) {
    struct stat st;
    if (os.fstatat(AT_FDCWD, path, &st, 0) < 0) return fail_system(EIO);
    return Fill(st, rec);
}

int fstat(int handle, Stat* rec) {
    struct stat st;
    if (os.fstat(handle, &st) < 0) return fail_system(EIO);
    return Fill(st, rec);
}

}  // namespace service
}  // namespace dos
