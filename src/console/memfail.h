// The out-of-memory policy: one handler for every allocation that fails.
#pragma once

#include <cstddef>

// MemFailReport, the long report, is given by the run-time layer, where the
// file units can reach it too.
#include "runtime/memreport.h"

// Reports the failure on standard error and ends the program with
// MemFailExit, or returns 0 (the allocation fails) when MemFailExit is 0.
int MemFailHandler(size_t size);
