// The out-of-memory policy. Every allocation that fails comes here: the
// failure is reported on standard error (never through the channels, so it
// does not reach a log), then the program ends with MemFailExit, or the
// allocation fails when MemFailExit is 0.
#include "console/memfail.h"

#include "file/moFile.h"
#include "runtime/globals.h"

namespace {

// Requests up to this size are reported in the short form, which needs
// neither formatting nor memory.
constexpr size_t kShortLimit = 1024;

}  // namespace

int MemFailHandler(size_t size) {
    if (size <= kShortLimit)
        MemFailShortReport();
    else
        MemFailReport(size);
    if (MemFailExit != 0) CloseAllAndExit(MemFailExit);
    return 0;
}
