// The objects that exist before main runs, defined in one unit so that their
// order is fixed: C++ orders static initialisation only within a unit. The
// console objects come first and so hold moFT entries 0 and 1; standard
// output becomes the one output channel; then the stopwatch starts, so it
// measures the whole run. They are destroyed in reverse order at exit: the
// stopwatch's text first, then moStderr, then moStdout.
#include <cstdio>

#include "console/out.h"
#include "console/stopwatch.h"
#include "file/moFile.h"

moFile moStdout(stdout, 1);
moFile moStderr(stderr, 1);

namespace {
struct ConsoleChannel {
    ConsoleChannel() { OutAdd(&moStdout); }
};
const ConsoleChannel consoleChannel;
}  // namespace

moStopWatch StopWatch;
