// A child process for a test on Windows, where there is no fork(): the test
// program runs again with only the running test, and the child carries out
// one numbered step of it (the n-th child-process step the test reaches);
// the steps before it come back at once in the child. The child's temporary
// directories are the parent's (TempDir).
#pragma once

#ifdef _WIN32

#include "support/run_program.h"

// In the child: the step it is to carry out. In the parent: 0.
int SelfChildStep();
// The number of the next child-process step of the running test: 1, 2, ...
int NextSelfChildStep();
// Runs the test program with the running test only, as the child for `step`.
RunResult RunSelfChild(int step, const RunOptions& options = {});

#endif
