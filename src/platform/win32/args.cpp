// The argument vector of the Win32 half, built from the raw command line:
// only the raw line tells which parts of an argument were in quotes, and a
// quoted pattern is not expanded.
#include <windows.h>

#include "platform/cmdline.h"
#include "platform/dos.h"

// The run-time library's start-up code leaves the wild cards alone; they are
// expanded here, by the program's own rules.
extern "C" {
int _dowildcard = 0;
}

namespace dos {

// The vector lives as long as the program. When it cannot be built the
// library's vector stays.
void args(int* argc, char*** argv) {
    int count = 0;
    char** vec = build_args(GetCommandLineA(), &count);
    if (vec == nullptr) return;
    if (count == 0) {
        release(vec);
        return;
    }
    *argc = count;
    *argv = vec;
}

}  // namespace dos
