// A piece of a test run in a child process: a path that ends the program,
// or what another process sees of a file the test holds.
//
//     ChildResult r = RunInChild([&] { return Open(path, kOpenRdWr) < 0 ? 0 : 1; });
//     EXPECT_EQ(r.exitCode, 0) << r.err;
//
// On POSIX the child is a fork of the test. Windows has no fork(): the child
// is the test program again, running the same test up to the same step
// (support/self_child.h); the code of the test before that step runs again in
// the child, and the steps before it come back at once there.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>

struct ChildResult {
    int exitCode = -1;  // -1: the child did not exit normally
    std::string err;    // what it wrote to standard error
};

// The code a child ends with when its body came back without ending the
// program (a body that returns nothing).
constexpr int kChildReturned = 77;

// Runs `body` in a child with its standard error collected; the child exits
// with the code that `body` returns.
ChildResult RunInChildProcess(const std::function<int()>& body);

// The same for a body that returns an exit code (int) or nothing.
template <typename Body>
ChildResult RunInChild(Body body) {
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        return RunInChildProcess([&body] {
            body();
            return kChildReturned;
        });
    } else {
        return RunInChildProcess([&body] { return static_cast<int>(body()); });
    }
}

// A child's exit code for a check made in it: 0 when the check holds;
// otherwise 1, with the check's message on standard error.
inline int ExitCodeFor(const ::testing::AssertionResult& check) {
    if (check) return 0;
    std::fprintf(stderr, "%s\n", check.message());
    return 1;
}

// Success when the child exited with `code`; a failure shows what it wrote
// to standard error.
inline ::testing::AssertionResult ChildExited(const ChildResult& r, int code = 0) {
    if (r.exitCode == code) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the child exited with " << r.exitCode << ", not "
                                         << code << "; standard error: \"" << r.err << "\"";
}

#ifndef _WIN32
#include <sys/types.h>

#include <cstddef>

// A child process that runs beside the test (POSIX): forked by the
// constructor, it runs body(report) and exits with what that returns;
// `report` is the write end of a pipe whose read end this object keeps.
// A child still running when the object goes is killed and reaped.
class ForkedChild {
  public:
    explicit ForkedChild(const std::function<int(int report)>& body);
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    // The fork and its pipe were made.
    bool started() const { return pid_ > 0; }
    // The read end of the report pipe (-1 once closed).
    int report() const { return report_; }
    // Reads exactly `size` bytes of the report; false when it ends first.
    bool Read(void* data, size_t size);
    // Reads the report to its end.
    std::string ReadAll();
    // Waits for the child: its exit code, or -1 when it did not exit
    // normally (or was never started).
    int Wait();
    // After Wait: the signal that ended the child, 0 when it exited.
    int signal() const { return signal_; }

  private:
    pid_t pid_ = -1;
    int report_ = -1;
    int signal_ = 0;
};
#endif
