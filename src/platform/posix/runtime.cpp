// Terminal test, stream handles, clocks, calendar text, messages, formatting
// and program exit for the POSIX half.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "platform/posix/posix.h"

namespace dos {
namespace native {

int isatty(int handle) {
    return ::isatty(handle) ? 1 : 0;
}

// Milliseconds since the first reading. The stopwatch's static constructor
// takes that reading, so the count starts with the program.
int32_t clock() {
    static bool started = false;
    static int64_t base = 0;
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t now = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    if (!started) {
        started = true;
        base = now;
    }
    return static_cast<int32_t>(now - base);
}

int64_t time() {
    std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) return fail_errno();
    return static_cast<int64_t>(now);
}

}  // namespace native

size_t max_path() {
    return PATH_MAX;
}

int fileno(FILE* stream) {
    return ::fileno(stream);
}

void tzset() {
    ::tzset();
}

void srand(unsigned seed) {
    std::srand(seed);
}

static_assert(sizeof(std::time_t) >= 8, "calendar time must be 64-bit");

const char* ctime(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    const char* text = std::ctime(&tt);
    return text != nullptr ? text : "\n";
}

const char* strerror(int err) {
    return std::strerror(err);
}

int vsnprintf(char* buf, size_t limit, const char* fmt, va_list args) {
    size_t room = limit < INT_MAX ? limit + 1 : static_cast<size_t>(INT_MAX);
    int n = std::vsnprintf(buf, room, fmt, args);
    if (n < 0) {
        buf[0] = '\0';
        return -1;
    }
    if (static_cast<size_t>(n) > limit) return -1;
    return n;
}

void start() {
    // One poll tells which of the three handles are closed.
    struct pollfd std[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (::poll(std, 3, 0) > 0) {
        for (int fd = 0; fd < 3; ++fd) {
            if (!(std[fd].revents & POLLNVAL)) continue;
            // The lowest free number is this one: the ones below are open.
            int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

int atexit(void (*routine)()) {
    return std::atexit(routine);
}

void exit(int code) {
    std::exit(code);
}

}  // namespace dos
