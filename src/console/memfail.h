// The out-of-memory policy: one handler for every allocation that fails.
#pragma once

#include <cstddef>

// Reports the failure on standard error and ends the program with
// MemFailExit, or returns 0 (the allocation fails) when MemFailExit is 0.
int MemFailHandler(size_t size);
// The long report for requests above 1024 bytes.
void MemFailReport(size_t size);
