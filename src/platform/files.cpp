// The handle-level DOS services whose logic is the same on every system:
// read, write, seek, change of length and region locking, on top of each
// half's single system calls (services.h). Opening, closing and committing are
// each half's own.
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/dos.h"
#include "platform/services.h"

namespace dos {
namespace service {
namespace {

constexpr int kLockAttempts = 10;

// A write given up after `done` bytes: the count, or -1 when none went.
int GiveUp(unsigned done) {
    set_error(EINTR);
    return done == 0 ? -1 : static_cast<int>(done);
}

}  // namespace

// Retries a read that a signal interrupted.
int read(int handle, void* buf, unsigned count) {
    unsigned want = count > INT_MAX ? INT_MAX : count;
    for (;;) {
        int n = read_some(handle, buf, want);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Writes until all is written, the device takes no more (a write of 0) or a
// write fails. A write interrupted by a signal goes on; one that would block
// (a non-blocking handle on a full FIFO or pipe) waits until the handle takes
// bytes, so that nothing is lost. Only a failure before the first byte is an
// error; otherwise the count written so far is the result (errno and
// doserrno then tell why it stopped), and a short count means a full device.
// Once the run is to end (a termination request), a write that was cut
// short, interrupted or would wait is given up with EINTR: the reader of a
// pipe or FIFO must not hold the run. A signal does not cut a disk file's
// write, so that write is done.
int write(int handle, const void* buf, unsigned count) {
    const char* p = static_cast<const char*>(buf);
    unsigned want = count > INT_MAX ? INT_MAX : count;
    unsigned done = 0;
    while (done < want) {
        int n = write_some(handle, p + done, want - done);
        if (n > 0) {
            done += static_cast<unsigned>(n);
            if (done < want && end_requested()) return GiveUp(done);
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (end_requested()) return GiveUp(done);
            await_writable(handle);
        } else if (errno == EINTR) {
            if (end_requested()) return GiveUp(done);
        } else {
            if (done == 0) return -1;
            break;
        }
    }
    return static_cast<int>(done);
}

// Positions are 32-bit for DOS. A move that lands beyond the largest one is
// undone and fails with EOVERFLOW, so the handle stays where it was.
int32_t lseek(int handle, int32_t offs, int org) {
    if (org < 0 || org > 2) return fail(EINVAL);
    // A move from the end cannot tell where it started; note that first.
    int64_t before = 0;
    if (org == 2) {
        before = seek(handle, 0, 1);
        if (before < 0) return -1;
    }
    int64_t pos = seek(handle, offs, org);
    if (pos < 0) return -1;
    if (pos > INT32_MAX) {
        if (org == 1) before = pos - offs;
        seek(handle, before, 0);
        return fail(EOVERFLOW);
    }
    return static_cast<int32_t>(pos);
}

int chsize(int handle, int32_t size) {
    if (size < 0) return fail(EINVAL);
    for (;;) {
        if (truncate(handle, size) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// Locks or unlocks `count` bytes at the handle's position. The retrying
// modes try ten times, a second apart, and then fail with the deadlock error
// (DOS error 33, lock violation); the others try once and fail with EACCES
// and the same DOS error. A count of 0 locks nothing and succeeds.
int locking(int handle, int mode, int32_t count) {
    if (count < 0 || mode < kLockUnlock || mode > kLockReadNoWait) return fail(EINVAL);
    int64_t start = seek(handle, 0, 1);
    if (start < 0) return -1;
    if (start > INT32_MAX) return fail(EOVERFLOW);
    if (count == 0) return 0;
    uint32_t length = static_cast<uint32_t>(count);
    if (mode == kLockUnlock)
        return lock_region(handle, start, length, Region::kUnlock) == 0 ? 0 : -1;
    bool retry = mode == kLockRetry || mode == kLockReadRetry;
    int attempts = retry ? kLockAttempts : 1;
    for (int i = 0; i < attempts; ++i) {
        if (i > 0) pause_seconds(1);
        int r = lock_region(handle, start, length, Region::kLock);
        if (r == 0) return 0;
        if (r < 0) return -1;
    }
    if (retry) return fail(EDEADLK);
    errno = EACCES;
    doserrno = kDosErrLockViolation;
    return -1;
}

}  // namespace service
}  // namespace dos
