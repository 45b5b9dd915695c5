// The argument vector of the Win32 half, built from the raw command line:
// only the raw line tells which parts of an argument were in quotes, and a
// quoted pattern is not expanded. The line is read in UTF-16, so that every
// character reaches the program as typed, in UTF-8.
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/cmdline.h"
#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/win32/win32.h"

// The run-time library's start-up code leaves the wild cards alone; they are
// expanded here, by the program's own rules.
extern "C" {
int _dowildcard = 0;
}

namespace dos {

// The vector lives as long as the program. When it cannot be built the
// library's vector stays.
void args(int* argc, char*** argv) {
    const wchar_t* line = os.GetCommandLineW();
    if (line == nullptr) return;
    int count = 0;
    char** vec = build_args(service::narrow(line).c_str(), &count);
    if (vec == nullptr) return;
    if (count == 0) {
        release(vec);
        return;
    }
    *argc = count;
    *argv = vec;
}

}  // namespace dos
