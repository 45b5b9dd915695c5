// File status by name and by handle for the Win32 half. Sizes and times are
// 32-bit in the DOS record; a value that does not fit fails with EOVERFLOW
// instead of wrapping.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/win32/win32.h"

namespace dos {
namespace service {
namespace {

int Fill(const struct _stat64& st, Stat* rec) {
    const unsigned attrib = ((st.st_mode & _S_IFDIR) != 0 ? kAttrDir : 0) |
                            ((st.st_mode & _S_IWRITE) == 0 ? kAttrReadOnly : 0);
    return store_stat(st.st_size, st.st_atime, st.st_mtime, st.st_ctime,
                      static_cast<uint16_t>(attrib), rec);
}

}  // namespace

int stat(const char* path, Stat* rec) {
    WideText name(path);
    if (!name.ok()) return fail_unnamed();
    struct _stat64 st;
    LibraryCall call;
    if (os._wstat64(name.get(), &st) < 0) return fail_system(EINVAL);
    return Fill(st, rec);
}

int fstat(int handle, Stat* rec) {
    struct _stat64 st;
    LibraryCall call;
    if (os._fstat64(handle, &st) < 0) return fail_system(EBADF);
    return Fill(st, rec);
}

}  // namespace service
}  // namespace dos
