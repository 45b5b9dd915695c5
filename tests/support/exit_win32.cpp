// GoogleTest destroys its own objects when the program exits, and on Windows
// the first of them takes memory then. A test that makes every allocation
// fail and then ends the program (a death test, or a test's child) would
// have that allocation fail too, through the out-of-memory handler, and end
// with the handler's code instead of its own. The allocation entry is put
// back first thing at exit: the program's own exit routines run later and
// take no memory.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dos.h"

namespace {

void RestoreAllocation() {
    dos::services.malloc = dos::services_default.malloc;
}

// Registered when the tests start, after the framework's objects, so that
// it runs before their destruction.
class RestoreAllocationAtExit : public ::testing::Environment {
  public:
    void SetUp() override { std::atexit(RestoreAllocation); }
};

::testing::Environment* const restoreAllocation =
    ::testing::AddGlobalTestEnvironment(new RestoreAllocationAtExit);

}  // namespace
