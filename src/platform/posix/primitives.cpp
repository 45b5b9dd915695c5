// The POSIX half's calls of the system behind the default entries of the
// table dos::os (platform/primitives.h). This is the one unit of the half
// that calls the system's file, directory and handle functions; every other
// unit reaches them through the table. Each function forwards to the system
// function of its name (open, openat and fcntl are variadic there, so their own
// addresses would not have the entry's type); the functions and the table
// are both made from the list of entries.
#include "platform/primitives.h"

#ifndef RENAME_NOREPLACE
#include <cerrno>

// A system without renameat2 has no rename that refuses to replace; the
// caller then tests for the target first.
static int renameat2(int, const char*, int, const char*, unsigned) {
    errno = ENOSYS;
    return -1;
}
#endif

namespace dos {
namespace system {

#define TORNAVEL_OS_FORWARD(name, result, params, args) \
    result name params {                                \
        return ::name args;                             \
    }
TORNAVEL_OS_CALLS(TORNAVEL_OS_FORWARD)
#undef TORNAVEL_OS_FORWARD

}  // namespace system
}  // namespace dos
