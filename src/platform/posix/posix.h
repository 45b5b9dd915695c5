// What the POSIX half's own units share beside the table entries of
// platform/native.h, which they define.
#pragma once

#include "platform/native.h"

namespace dos {
namespace native {

// Fails the calling entry with `err`: sets errno and doserrno, returns -1.
int fail(int err);
// Fails with the error of the system call that just failed.
int fail_errno();

// Keeps the number of a handle that a failed close has released taken, by a
// handle on which reads, writes and seeks fail, until it is closed again
// (files.cpp). 0, or -1 when nothing could hold it.
int hold_handle(int handle);

}  // namespace native
}  // namespace dos
