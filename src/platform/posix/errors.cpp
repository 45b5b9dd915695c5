// How the POSIX half's entries fail: the system's errno, and the DOS error
// number that the table maps it to, set together.
#include <cerrno>

#include "platform/posix/posix.h"

namespace dos {
namespace native {

int fail_system(int fallback) {
    return fail(errno != 0 ? errno : fallback);
}

int fail_errno() {
    return fail_system(EIO);
}

}  // namespace native
}  // namespace dos
