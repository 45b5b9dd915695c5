// The out-of-memory report on standard error, in its two forms. It sits
// below the file and console units so that both can give it: the handler
// (console/memfail.h) and the Unicode writer of moFile, which gives the
// report itself when no handler is in place.
#pragma once

#include <cstddef>

// The short report: ProgName, ": error: " and the error word, one character
// at a time, so that it needs neither formatting nor memory.
void MemFailShortReport();
// The long report for requests above 1024 bytes: the whole request size and,
// once, what was being allocated (MemFailDesc, cleared after it is shown).
void MemFailReport(size_t size);
