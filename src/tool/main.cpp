// The program's entry point: the run driver's result is the exit code.
#include <cerrno>
#include <cstdio>

#include "platform/dos.h"
#include "runtime/globals.h"
#include "tool/driver.h"

namespace {

// The run could not start: a standard handle was closed and nothing could
// be made to hold its number, so any file opened could receive a console's
// messages.
constexpr int kNoStandardHandles = 251;

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: closed standard handles are filled, a
    // broken pipe or the file-size limit becomes a write error, termination
    // signals wait for the file in hand.
    if (dos::start() != 0) {
        const int err = errno;
        dos::fprintf(stderr, "%s: error: can't hold a closed standard handle (errno %d, %s)\n",
                     ProgName, err, dos::strerror(err));
        return kNoStandardHandles;
    }
    // On Windows the program builds its own argument vector from the raw
    // command line, wild cards expanded.
    dos::args(&argc, &argv);
    // After a termination signal the exit ends the process by that signal.
    dos::exit(RunDriver(argc, argv));
}
