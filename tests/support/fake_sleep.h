// A fake clock under the platform's waits. While a FakeSleep lives, the
// system's sleeps in dos::os only count: POSIX sleep and nanosleep, Win32
// Sleep and WaitForSingleObject (on which dos::delay waits; no test that
// fakes the clock waits for a console). The retries of a lock and the waits
// of -w run at once, and the test reads how many waits there were, how long
// they would have taken, and each of them.
#pragma once

#include <cstdint>
#include <vector>

#include "support/os_guard.h"

class FakeSleep {
  public:
    FakeSleep() {
        sleeps = 0;
        sleptMs = 0;
        waits.clear();
#if defined(_WIN32)
        dos::os.Sleep = [](DWORD ms) { Count(ms); };
        dos::os.WaitForSingleObject = [](HANDLE, DWORD ms) -> DWORD {
            Count(ms);
            return WAIT_TIMEOUT;
        };
#else
        dos::os.sleep = [](unsigned seconds) -> unsigned {
            Count(uint64_t{seconds} * 1000);
            return 0;
        };
        dos::os.nanosleep = [](const struct timespec* wanted, struct timespec* left) -> int {
            Count(static_cast<uint64_t>(wanted->tv_sec) * 1000 +
                  static_cast<uint64_t>(wanted->tv_nsec) / 1000000);
            if (left != nullptr) *left = {0, 0};
            return 0;
        };
#endif
    }

    // The waits since the fake clock was put in, their total, and each one
    // in milliseconds.
    static inline int sleeps = 0;
    static inline uint64_t sleptMs = 0;
    static inline std::vector<uint64_t> waits;

  private:
    static void Count(uint64_t ms) {
        ++sleeps;
        sleptMs += ms;
        waits.push_back(ms);
    }

    OsGuard guard_;
};
