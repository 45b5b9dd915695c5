// File status by name and by handle for the Win32 half. Sizes and times are
// 32-bit in the DOS record; a value that does not fit fails with EOVERFLOW
// instead of wrapping.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>

#include "platform/dos.h"
#include "platform/win32/win32.h"

namespace dos {
namespace native {
namespace {

bool Fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

int Fill(const struct _stat64& st, Stat* rec) {
    if (st.st_size > INT32_MAX || !Fits(st.st_atime) || !Fits(st.st_mtime) ||
        !Fits(st.st_ctime)) {
        return fail(EOVERFLOW);
    }
    rec->size = static_cast<int32_t>(st.st_size);
    rec->atime = static_cast<int32_t>(st.st_atime);
    rec->mtime = static_cast<int32_t>(st.st_mtime);
    rec->ctime = static_cast<int32_t>(st.st_ctime);
    uint16_t attrib = 0;
    if (st.st_mode & _S_IFDIR) attrib |= kAttrDir;
    if (!(st.st_mode & _S_IWRITE)) attrib |= kAttrReadOnly;
    rec->attrib = attrib;
    return 0;
}

}  // namespace

int stat(const char* path, Stat* rec) {
    struct _stat64 st;
    LibraryCall call;
    if (_stat64(path, &st) < 0) return fail_runtime();
    return Fill(st, rec);
}

int fstat(int handle, Stat* rec) {
    struct _stat64 st;
    LibraryCall call;
    if (_fstat64(handle, &st) < 0) return fail_runtime(EBADF);
    return Fill(st, rec);
}

}  // namespace native
}  // namespace dos
