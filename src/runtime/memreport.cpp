// The texts of the out-of-memory report. Both forms write to standard error
// and never through the channels, so that the report does not reach a log.
#include "runtime/memreport.h"

#include <cstdio>

#include "platform/dos.h"
#include "runtime/globals.h"

namespace {

const char kDoom[] = "DOOM! (Damned, Out Of Memory)";

void PutText(const char* text) {
    while (*text) dos::fputc(*text++, stderr);
}

}  // namespace

void MemFailShortReport() {
    PutText(ProgName);
    PutText(": error: ");
    PutText(kDoom);
    dos::fputc('\n', stderr);
}

void MemFailReport(size_t size) {
    // The whole request size: a size above 65535 is not cut to 16 bits.
    dos::fprintf(stderr, "%s: error: %s needed %llu bytes\n", ProgName, kDoom,
                 static_cast<unsigned long long>(size));
    if (MemFailDesc != nullptr) {
        dos::fprintf(stderr, "%s: error desc: %s\n", ProgName, MemFailDesc);
        MemFailDesc = nullptr;
    }
}
