// Child processes on POSIX: fork, with a pipe back to the test.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/child.h"

ForkedChild::ForkedChild(const std::function<int(int report)>& body) {
    int ends[2];
    // On failure pid_ and report_ both stay -1, so Read gives false, ReadAll an empty text and
    // Wait -1.
    if (::pipe(ends) != 0) return;
    // What the test wrote so far must not come out of the child a second time.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ends[0]);
        const int code = body(ends[1]);
        // _exit skips the stdio flush as well as the exit handlers and destructors inherited from
        // the test, so buffered output must go out here.
        std::fflush(nullptr);
        ::_exit(code);
    }
    ::close(ends[1]);
    if (pid_ < 0) {
        ::close(ends[0]);
        return;
    }
    report_ = ends[0];
}

ForkedChild::~ForkedChild() {
    if (report_ >= 0) ::close(report_);
    // Wait sets pid_ to -1 once it has reaped the child, which keeps this from signalling a number
    // the system may have reused.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool ForkedChild::Read(void* data, size_t size) {
    char* at = static_cast<char*>(data);
    size_t got = 0;
    while (got < size && report_ >= 0) {
        // A pipe may deliver less than asked: with size 8 and 3 bytes got, the next read asks for
        // 5 at offset 3.
        ssize_t n = ::read(report_, at + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return got == size;
}

std::string ForkedChild::ReadAll() {
    std::string text;
    char buf[4096];
    while (report_ >= 0) {
        ssize_t n = ::read(report_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

int ForkedChild::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildResult RunInChildProcess(const std::function<int()>& body) {
    ForkedChild child([&body](int report) {
        ::dup2(report, 2);
        ::close(report);
        return body();
    });
    ChildResult result;
    // The report is drained before the wait: a child that fills the pipe blocks until someone
    // reads, so waiting first could hang both processes.
    result.err = child.ReadAll();
    result.exitCode = child.Wait();
    return result;
}
