// How the Win32 half's entries fail. The run-time library keeps the DOS
// error number of its last failing call in _doserrno; a failing entry copies
// it into dos::doserrno.
#include <cerrno>
#include <cstdlib>

#include "platform/win32/win32.h"

namespace dos {
namespace service {

LibraryCall::LibraryCall() : saved_(errno) {
    errno = 0;
    _doserrno = 0;
}

LibraryCall::~LibraryCall() {
    if (errno == 0) errno = saved_;
}

int fail_system(int fallback) {
    if (errno == 0) errno = fallback;
    int err = errno;
    unsigned long code = _doserrno;
    doserrno = code != 0 ? static_cast<int>(code) : dos_error_for(err);
    return -1;
}

}  // namespace service
}  // namespace dos
