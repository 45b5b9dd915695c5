// Placeholder until the out-of-memory policy lands: a failed allocation fails.
#include "console/memfail.h"

int MemFailHandler(size_t) { return 0; }
void MemFailReport(size_t) {}
