// Linked into a test-only build of the program whose clock runs ten times
// fast, so that a test sees the 66-second key wait end in 6.6 seconds. The
// program is otherwise the same: this unit only replaces the platform's
// clock entry while the program starts.
#include "platform/dos.h"

namespace {

constexpr int32_t kSpeed = 10;

int32_t QuickClock() {
    return dos::services_default.clock() * kSpeed;
}

const bool installed = (dos::services.clock = QuickClock, true);

}  // namespace
