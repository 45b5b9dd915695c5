// How the POSIX half's entries fail: the system's errno, and the DOS error
// number that the table maps it to, set together.
#include <cerrno>

#include "platform/posix/posix.h"

namespace dos {
namespace service {

int fail_system(int fallback) {
    return fail(errno != 0 ? errno : fallback);
}

}  // namespace service
}  // namespace dos
