// Child processes on Windows: the test program again, running the same test
// up to the same step (support/self_child.h).
#include <cstdio>
#include <cstdlib>

#include "support/child.h"
#include "support/self_child.h"

ChildResult RunInChildProcess(const std::function<int()>& body) {
    const int step = NextSelfChildStep();
    if (SelfChildStep() != 0) {
        if (SelfChildStep() == step) {
            const int code = body();
            std::fflush(nullptr);
            std::_Exit(code);
        }
        return ChildResult();
    }
    RunResult r = RunSelfChild(step);
    ChildResult result;
    result.exitCode = r.exitCode;
    result.err = r.err;
    return result;
}
