// Helpers of the platform tests: a binary open, the check of a failed call's
// numbers and of a lock that waits its ten tries out.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/dos.h"

inline int Open(const std::string& path, unsigned oflag, unsigned shflag = dos::kShareDenyNo) {
    return dos::sopen(path.c_str(), oflag | dos::kOpenBinary, shflag, dos::kPermRW);
}

// 0 when the last call failed with exactly these numbers, else 1.
inline int FailedWith(int result, int err, int doserr) {
    return result == -1 && errno == err && dos::doserrno == doserr ? 0 : 1;
}

// A retrying lock on a region that another handle holds tries ten times, a
// second apart, then fails with the deadlock error.
inline void ExpectRetryingLockGivesUp(int handle) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        FailedWith(dos::locking(handle, dos::kLockRetry, 10), EDEADLK, dos::kDosErrLockViolation),
        0);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(8900));
    EXPECT_LT(waited, std::chrono::seconds(15));
}
