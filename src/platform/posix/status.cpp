// File status by name and by handle for the POSIX half. Sizes and times are
// 32-bit in the DOS record; a value that does not fit fails with EOVERFLOW
// instead of wrapping.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "platform/dos.h"
#include "platform/posix/posix.h"

namespace dos {
namespace native {
namespace {

bool Fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

int Fill(const struct stat& st, Stat* rec) {
    if (st.st_size > INT32_MAX || !Fits(st.st_atime) || !Fits(st.st_mtime) ||
        !Fits(st.st_ctime)) {
        return fail(EOVERFLOW);
    }
    rec->size = static_cast<int32_t>(st.st_size);
    rec->atime = static_cast<int32_t>(st.st_atime);
    rec->mtime = static_cast<int32_t>(st.st_mtime);
    rec->ctime = static_cast<int32_t>(st.st_ctime);
    uint16_t attrib = 0;
    if (S_ISDIR(st.st_mode)) attrib |= kAttrDir;
    if (!(st.st_mode & S_IWUSR)) attrib |= kAttrReadOnly;
    rec->attrib = attrib;
    return 0;
}

}  // namespace

int stat(const char* path, Stat* rec) {
    struct stat st;
    if (::stat(path, &st) < 0) return fail_errno();
    return Fill(st, rec);
}

int fstat(int handle, Stat* rec) {
    struct stat st;
    if (::fstat(handle, &st) < 0) return fail_errno();
    return Fill(st, rec);
}

}  // namespace native
}  // namespace dos
