// What the Win32 half's own units share beside platform/native.h.
#pragma once

#include <cerrno>

#include "platform/native.h"

namespace dos {
namespace native {

// Spans one call of the run-time library: errno and _doserrno are cleared
// first, so that a failure can tell whether the library set them, and a
// call that leaves errno clear gives the caller's errno back (no call sets
// errno to zero).
class LibraryCall {
  public:
    LibraryCall();
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

  private:
    int saved_;
};

// fail_system for a run-time call: errno as the library left it, doserrno
// the library's _doserrno (or the table's value for errno when the library
// left none). Some builds of the library fail a call without setting errno
// (Wine's, for a bad handle); errno is then `fallback`.
inline int fail_runtime(int fallback = EINVAL) {
    return fail_system(fallback);
}

// Installs the console control handler (signals.cpp): Ctrl-C, Ctrl-Break
// and a closed console window end the run as termination requests.
void catch_control_events();

}  // namespace native
}  // namespace dos
