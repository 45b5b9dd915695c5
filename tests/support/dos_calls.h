// Helpers of the platform tests: a binary open, the check of a failed call's
// numbers and of a lock that waits its ten tries out.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/dos.h"
#include "support/fake_sleep.h"

inline int Open(const std::string& path, unsigned oflag, unsigned shflag = dos::kShareDenyNo) {
    return dos::sopen(path.c_str(), oflag | dos::kOpenBinary, shflag, dos::kPermRW);
}

// Success when the last call failed with exactly these numbers: a result of
// -1, errno `err` and doserrno `doserr`. A failure names what was seen
// against what was expected. errno and doserrno are left as they were found,
// so that a test can go on to look at them.
inline ::testing::AssertionResult FailedWith(int result, int err, int doserr) {
    const int sawErr = errno;
    const int sawDosErr = dos::doserrno;
    if (result == -1 && sawErr == err && sawDosErr == doserr) {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure()
                                         << "result " << result << ", errno " << sawErr << " ("
                                         << dos::strerror(sawErr) << "), doserrno " << sawDosErr
                                         << "; expected result -1, errno " << err << " ("
                                         << dos::strerror(err) << "), doserrno " << doserr;
    errno = sawErr;
    dos::doserrno = sawDosErr;
    return failure;
}

// A retrying lock on a region that another handle holds tries ten times, a
// second apart, then fails with the deadlock error. The seconds are the fake
// clock's: the nine waits between the ten tries are counted, not waited.
inline void ExpectRetryingLockGivesUp(int handle) {
    FakeSleep clock;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        FailedWith(dos::locking(handle, dos::kLockRetry, 10), EDEADLK, dos::kDosErrLockViolation));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(FakeSleep::sleeps, 9) << "ten tries, a wait between each two";
    EXPECT_EQ(FakeSleep::sleptMs, 9000u) << "a second apart";
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the waits are the fake clock's";
}
