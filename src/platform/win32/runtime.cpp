// Terminal test, stream handles, clocks, calendar text, messages, formatting
// and program exit for the Win32 half.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "platform/win32/win32.h"

namespace dos {
namespace native {

// A terminal is a console. The library's _isatty also says yes for every
// character device, the NUL device among them, where nobody reads a prompt.
int isatty(int handle) {
    if (!_isatty(handle)) return 0;
    intptr_t os = _get_osfhandle(handle);
    DWORD mode = 0;
    return os != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(os), &mode) ? 1 : 0;
}

// Milliseconds since the first reading, from the performance counter (which
// is monotonic). The stopwatch's static constructor takes that reading, so
// the count starts with the program.
int32_t clock() {
    static bool started = false;
    static LARGE_INTEGER base;
    static LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (!started) {
        started = true;
        base = now;
        QueryPerformanceFrequency(&frequency);
    }
    int64_t ticks = now.QuadPart - base.QuadPart;
    int64_t perSecond = frequency.QuadPart;
    int64_t ms = ticks / perSecond * 1000 + ticks % perSecond * 1000 / perSecond;
    return static_cast<int32_t>(ms);
}

int64_t time() {
    __time64_t now = _time64(nullptr);
    if (now == -1) return fail(EINVAL);
    return static_cast<int64_t>(now);
}

}  // namespace native

size_t max_path() {
    return 260;
}

// A standard stream of a process started without that handle has no number
// in the library (it says -2). Its DOS handle is still its own, 0, 1 or 2,
// which start() gives the NUL device.
int fileno(FILE* stream) {
    int fd = _fileno(stream);
    if (fd >= 0) return fd;
    if (stream == stdin) return 0;
    if (stream == stdout) return 1;
    if (stream == stderr) return 2;
    return fd;
}

void tzset() {
    _tzset();
}

void srand(unsigned seed) {
    std::srand(seed);
}

// The library's ctime pads the day of the month with a zero ("Jan 01"); the
// text here is the C standard's, as on every other platform ("Jan  1").
const char* ctime(int64_t t) {
    static const char kDays[] = "SunMonTueWedThuFriSat";
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    static char text[32];
    __time64_t tt = t;
    struct tm tm;
    if (_localtime64_s(&tm, &tt) != 0) return "\n";
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays + 3 * tm.tm_wday,
                  kMonths + 3 * tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    return text;
}

// The library's texts stop at the DOS-era numbers; this layer also fails
// with EOVERFLOW (a file beyond 2 GiB), which the report should name.
const char* strerror(int err) {
    if (err == EOVERFLOW) return "Value too large for defined data type";
    return std::strerror(err);
}

// The library's vsnprintf is either the C99 one (the length the text would
// have had, a NUL always stored) or the older _vsnprintf (-1 when the text is
// longer than the room, and no NUL when it fills the room exactly). Both come
// out the same here: the length when the text fits `limit`, else -1 with the
// first `limit` characters stored and terminated.
int vsnprintf(char* buf, size_t limit, const char* fmt, va_list args) {
    size_t room = limit < INT_MAX ? limit + 1 : static_cast<size_t>(INT_MAX);
    int n = std::vsnprintf(buf, room, fmt, args);
    if (n < 0 || static_cast<size_t>(n) > limit) {
        buf[room - 1] = '\0';
        return -1;
    }
    return n;
}

// A process started without a standard handle has no open file behind that
// number; the run-time library could hand the number to the next file
// opened. It gets the NUL device instead.
void start() {
    for (int fd = 0; fd < 3; ++fd) {
        // -1: not open; -2: the library's mark for a standard number
        // without a handle; 0: a null handle given by the parent.
        intptr_t os = _get_osfhandle(fd);
        if (os != -1 && os != -2 && os != 0) continue;
        int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (null < 0) continue;
        if (null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
}

int atexit(void (*routine)()) {
    return std::atexit(routine);
}

void exit(int code) {
    std::exit(code);
}

}  // namespace dos
