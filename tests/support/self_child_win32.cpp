/*
 * Starts the test program again with a filter for the running test and hands the step number over
 * in an environment variable, which SelfChildStep reads back in the child. Parent and child each
 * count with NextSelfChildStep, so a number names the same step only while both reach their steps
 * in the same order.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "support/self_child.h"

namespace {

constexpr char kStepVariable[] = "TORNAVEL_TEST_CHILD";

std::string RunningTest() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) return "";
    return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

int SelfChildStep() {
    const char* step = std::getenv(kStepVariable);
    // atoi gives 0 for text that is no number, which reads as the parent.
    return step != nullptr ? std::atoi(step) : 0;
}

int NextSelfChildStep() {
    static std::string test;
    static int count = 0;
    std::string running = RunningTest();
    if (running != test) {
        test = running;
        count = 0;
    }
    return ++count;
}

RunResult RunSelfChild(int step, const RunOptions& options) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    // 0 means failure and the full buffer size means a truncated path; either way no child is
    // started.
    if (n == 0 || n == sizeof self) return RunResult();
    RunOptions child = options;
    child.env.push_back(std::string(kStepVariable) + "=" + std::to_string(step));
    return RunProgram({self, "--gtest_filter=" + RunningTest()}, child);
}
