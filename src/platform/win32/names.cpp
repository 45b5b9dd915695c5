// File calls by name of the Win32 half: delete, rename, existence test and
// setting a file's times. The system's rename never replaces an existing
// file, as DOS's does not. Names go to the system in UTF-16.
#include <io.h>
#include <sys/utime.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/win32/win32.h"

namespace dos {
namespace service {

int unlink(const char* path) {
    WideText name(path);
    if (!name.ok()) return fail_unnamed();
    LibraryCall call;
    if (os._wunlink(name.get()) < 0) return fail_system(EINVAL);
    return 0;
}

int rename(const char* from, const char* to) {
    WideText source(from);
    WideText target(to);
    if (!source.ok() || !target.ok()) return fail_unnamed();
    LibraryCall call;
    if (os._wrename(source.get(), target.get()) != 0) return fail_system(EINVAL);
    return 0;
}

// Modes: 0 existence, 2 write, 4 read, 6 both; the library refuses others.
int access(const char* path, int mode) {
    WideText name(path);
    if (!name.ok()) return fail_unnamed();
    LibraryCall call;
    if (os._waccess(name.get(), mode & 6) < 0) return fail_system(EINVAL);
    return 0;
}

// Null times set both to now.
int utime(const char* path, const UtimBuf* times) {
    WideText name(path);
    if (!name.ok()) return fail_unnamed();
    struct __utimbuf64 buf;
    if (times != nullptr) {
        buf.actime = times->actime;
        buf.modtime = times->modtime;
    }
    LibraryCall call;
    if (os._wutime64(name.get(), times != nullptr ? &buf : nullptr) < 0) return fail_system(EINVAL);
    return 0;
}

}  // namespace service
}  // namespace dos
