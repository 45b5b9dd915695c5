// A fake clock under the platform's waits. While a FakeSleep lives, the
// system's sleep in dos::os (POSIX sleep, Win32 Sleep) only counts: the
// retries of a lock and the waits of -w run at once, and the test reads how
// many waits there were and how long they would have taken.
#pragma once

#include <cstdint>

#include "support/os_guard.h"

class FakeSleep {
  public:
    FakeSleep() {
        sleeps = 0;
        sleptMs = 0;
#if defined(_WIN32)
        dos::os.Sleep = [](DWORD ms) {
            ++sleeps;
            sleptMs += ms;
        };
#else
        dos::os.sleep = [](unsigned seconds) -> unsigned {
            ++sleeps;
            sleptMs += uint64_t{seconds} * 1000;
            return 0;
        };
#endif
    }

    // The waits since the fake clock was put in, and their total.
    static inline int sleeps = 0;
    static inline uint64_t sleptMs = 0;

  private:
    OsGuard guard_;
};
