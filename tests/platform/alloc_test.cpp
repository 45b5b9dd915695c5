// The heap's failure hook: alloc() and the global operator new.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/dos.h"
#include "support/service_guard.h"

namespace {

// Only requests of this size fail, so the test framework's own allocations
// keep working while the fake is in place.
constexpr size_t kOddSize = 77777;
// How many kOddSize requests are still to fail; each failure uses up one.
int failuresLeft = 0;
int hookCalls = 0;
size_t hookSize = 0;
void* volatile keep = nullptr;

// Sets ENOMEM along with the null result. Other sizes pass straight through and do not use up a
// failure.
void* FailingMalloc(size_t size) {
    if (size == kOddSize && failuresLeft > 0) {
        --failuresLeft;
        dos::set_error(ENOMEM);
        return nullptr;
    }
    return std::malloc(size);
}

// A nonzero result asks for the allocation to be tried again.
int HookRetry(size_t size) {
    ++hookCalls;
    hookSize = size;
    return 1;
}

// Zero ends the attempts, so the request fails.
int HookGiveUp(size_t size) {
    ++hookCalls;
    hookSize = size;
    return 0;
}

class Alloc : public ::testing::Test {
  protected:
    void SetUp() override {
        failuresLeft = 0;
        hookCalls = 0;
        hookSize = 0;
        // Each test starts without a hook; the old one is kept for TearDown to put back.
        previous = dos::set_new_handler(nullptr);
        dos::services.malloc = FailingMalloc;
    }
    void TearDown() override { dos::set_new_handler(previous); }

    ServiceGuard guard;
    dos::NewHandler previous = nullptr;
};

TEST_F(Alloc, SucceedsWithoutTheHook) {
    void* p = dos::alloc(kOddSize);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(hookCalls, 0);
    dos::release(p);
}

TEST_F(Alloc, HookThatFreesMemoryGetsARetry) {
    dos::set_new_handler(HookRetry);
    // The first two attempts fail and call the hook once each; the third succeeds, which makes two
    // calls.
    failuresLeft = 2;
    void* p = dos::alloc(kOddSize);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(hookSize, kOddSize);
    dos::release(p);
}

TEST_F(Alloc, HookThatGivesUpFailsTheAllocation) {
    dos::set_new_handler(HookGiveUp);
    // More failures than needed: the single hook call shows that a zero result stops the retries
    // at once.
    failuresLeft = 5;
    EXPECT_EQ(dos::alloc(kOddSize), nullptr);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(hookSize, kOddSize);
}

TEST_F(Alloc, NoHookFailsTheAllocation) {
    failuresLeft = 1;
    EXPECT_EQ(dos::alloc(kOddSize), nullptr);
    // The error set by the failed malloc must still be there when alloc returns.
    EXPECT_EQ(errno, ENOMEM);
}

TEST_F(Alloc, SetNewHandlerReturnsThePreviousHook) {
    EXPECT_EQ(dos::set_new_handler(HookRetry), nullptr);
    EXPECT_EQ(dos::set_new_handler(HookGiveUp), HookRetry);
    EXPECT_EQ(dos::set_new_handler(nullptr), HookGiveUp);
}

TEST_F(Alloc, ZeroSizeGivesABlock) {
    void* p = dos::alloc(0);
    EXPECT_NE(p, nullptr);
    dos::release(p);
    // Releasing a null pointer is allowed and does nothing.
    dos::release(nullptr);
}

TEST_F(Alloc, OperatorNewRetriesThroughTheHook) {
    dos::set_new_handler(HookRetry);
    failuresLeft = 1;
    char* p = new char[kOddSize];
    keep = p;  // a new-expression whose result is unused may be left out
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(hookCalls, 1);
    delete[] p;
}

TEST_F(Alloc, NothrowNewMayReturnNull) {
    // One failure for each of the two requests. Without a hook neither is retried, so both return
    // null.
    failuresLeft = 2;
    char* p = new (std::nothrow) char[kOddSize];
    keep = p;
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(::operator new(kOddSize, std::nothrow), nullptr);
}

// The body runs in a child process, so neither the exit nor the change to failuresLeft reaches the
// other tests.
TEST_F(Alloc, OperatorNewWithoutHookEndsTheProgramWith255) {
    EXPECT_EXIT(
        {
            failuresLeft = 1;
            void* p = ::operator new(kOddSize);
            ::operator delete(p);
        },
        ::testing::ExitedWithCode(255), "");
}

// A hook that returns zero ends in the same exit status as having no hook.
TEST_F(Alloc, OperatorNewEndsTheProgramWhenTheHookGivesUp) {
    EXPECT_EXIT(
        {
            dos::set_new_handler(HookGiveUp);
            failuresLeft = 1;
            char* p = new char[kOddSize];
            keep = p;
            delete[] p;
        },
        ::testing::ExitedWithCode(255), "");
}

}  // namespace
