// The out-of-memory policy. Every allocation that fails comes here: the
// failure is reported on standard error (never through the channels, so it
// does not reach a log), then the program ends with MemFailExit, or the
// allocation fails when MemFailExit is 0.
#include "console/memfail.h"

#include <cstdio>

#include "file/moFile.h"
#include "runtime/globals.h"

namespace {

const char kDoom[] = "DOOM! (Damned, Out Of Memory)";
// Requests up to this size are reported in the short form, which needs
// neither formatting nor memory.
constexpr size_t kShortLimit = 1024;

void PutText(const char* text) {
    while (*text) dos::fputc(*text++, stderr);
}

// ProgName ": error: " and the error word, one character at a time.
void ShortReport() {
    PutText(ProgName);
    PutText(": error: ");
    PutText(kDoom);
    dos::fputc('\n', stderr);
}

}  // namespace

void MemFailReport(size_t size) {
    // The whole request size: a size above 65535 is not cut to 16 bits.
    dos::fprintf(stderr, "%s: error: %s needed %llu bytes\n", ProgName, kDoom,
                 static_cast<unsigned long long>(size));
    if (MemFailDesc != nullptr) {
        dos::fprintf(stderr, "%s: error desc: %s\n", ProgName, MemFailDesc);
        MemFailDesc = nullptr;
    }
}

int MemFailHandler(size_t size) {
    if (size <= kShortLimit)
        ShortReport();
    else
        MemFailReport(size);
    if (MemFailExit != 0) CloseAllAndExit(MemFailExit);
    return 0;
}
