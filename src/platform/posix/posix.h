// What the POSIX half's own units share beside platform/native.h.
#pragma once

#include "platform/native.h"

namespace dos {
namespace native {

// Fails with the error of the system call that just failed: fail_system
// with errno as it stands.
int fail_errno();

}  // namespace native
}  // namespace dos
