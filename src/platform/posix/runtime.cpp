// Terminal test, stream handles, clocks, calendar text, messages, formatting
// and program exit for the POSIX half.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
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
#include "platform/primitives.h"

namespace dos {
namespace service {

int isatty(int handle) {
    return os.isatty(handle) ? 1 : 0;
}

// Milliseconds since the first reading. The stopwatch's static constructor
// takes that reading, so the count starts with the program. A reading that
// the system refuses gives the last one again: the clock stands still for
// that moment rather than show what the unread time holds.
int32_t clock() {
    static bool started = false;
    static int64_t base = 0;
    static int32_t last = 0;
    struct timespec ts = {};
    if (os.clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return last;
    int64_t now = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    if (!started) {
        started = true;
        base = now;
    }
    last = static_cast<int32_t>(now - base);
    return last;
}

int64_t time() {
    std::time_t now = os.time(nullptr);
    if (now == static_cast<std::time_t>(-1)) return fail_system(EIO);
    return static_cast<int64_t>(now);
}

}  // namespace service

uint64_t process_seed() {
    struct timespec ts = {};
    os.clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ns =
        static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    return (static_cast<uint64_t>(os.getpid()) << 40) ^ ns;
}

size_t max_path() {
    return PATH_MAX;
}

int fileno(FILE* stream) {
    return ::fileno(stream);
}

static_assert(sizeof(std::time_t) >= 8, "calendar time must be 64-bit");

bool service::local_time(int64_t t, struct tm* out) {
    need_zone();
    std::time_t tt = static_cast<std::time_t>(t);
    return ::localtime_r(&tt, out) != nullptr;
}

const char* strerror(int err) {
    return std::strerror(err);
}

// glibc fails only on a character it cannot convert; what it stored before
// is not the text asked for.
int service::format_failed(char* buf, size_t) {
    buf[0] = '\0';
    return -1;
}

namespace {

// Gives the closed standard handle `fd` the null device: true when it holds
// the number now.
bool NullDevice(int fd) {
    int null = os.open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY, 0);
    if (null < 0) return false;
    // The lowest free number is this one: the ones below are open.
    if (null == fd) return true;
    const bool moved = os.dup3(null, fd, 0) == fd;
    os.close(null);
    return moved;
}

// Gives the closed standard handle `fd` one end of a new pipe whose other
// end is closed at once: the read end for standard input, which then reads
// the end of input, the write end for the outputs. True when it holds the
// number now.
bool PipeEnd(int fd) {
    int ends[2];
    if (os.pipe2(ends, 0) != 0) return false;
    const int keep = fd == 0 ? ends[0] : ends[1];
    const int other = fd == 0 ? ends[1] : ends[0];
    if (keep == fd) {
        os.close(other);
        return true;
    }
    // Moving the end onto `fd` closes `other` too when `fd` is its number.
    const bool moved = os.dup3(keep, fd, 0) == fd;
    os.close(keep);
    if (other != fd) os.close(other);
    return moved;
}

void Ignore(int sig) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(sig, &ignore, nullptr);
}

// Which of the three standard handles are closed: one poll tells. A limit
// of open files below three makes the poll itself fail (EINVAL); then each
// handle is asked on its own.
void FindClosed(bool closed[3]) {
    struct pollfd std[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const int ready = os.poll(std, 3, 0);
    for (int fd = 0; fd < 3; ++fd) {
        struct stat st;
        if (ready >= 0)
            closed[fd] = (std[fd].revents & POLLNVAL) != 0;
        else
            closed[fd] = os.fstat(fd, &st) != 0 && errno == EBADF;
    }
}

}  // namespace

bool service::sinks[3] = {false, false, false};

int start() {
    bool closed[3];
    FindClosed(closed);
    for (int fd = 0; fd < 3; ++fd) {
        if (!closed[fd]) continue;
        if (!NullDevice(fd) && !PipeEnd(fd)) return service::fail_system(EIO);
        service::sinks[fd] = true;
    }
    Ignore(SIGPIPE);
    Ignore(SIGXFSZ);
    service::catch_end_signals();
    return 0;
}

}  // namespace dos
