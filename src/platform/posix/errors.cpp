// How the POSIX half's entries fail: errno and the DOS error number set
// together, -1 returned.
#include <cerrno>

#include "platform/posix/posix.h"

namespace dos {
namespace native {

int fail(int err) {
    set_error(err);
    return -1;
}

int fail_errno() {
    return fail(errno);
}

}  // namespace native
}  // namespace dos
