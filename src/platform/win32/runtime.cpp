// Terminal test, stream handles, clocks, calendar text, messages, formatting
// and program exit for the Win32 half.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/win32/win32.h"

namespace dos {
namespace service {

// A terminal is a console. The library's _isatty also says yes for every
// character device, the NUL device among them, where nobody reads a prompt.
int isatty(int handle) {
    if (!os._isatty(handle)) return 0;
    intptr_t h = os._get_osfhandle(handle);
    DWORD mode = 0;
    return h != -1 && os.GetConsoleMode(reinterpret_cast<HANDLE>(h), &mode) ? 1 : 0;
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
    __time64_t now = os._time64(nullptr);
    if (now == -1) return fail(EINVAL);
    return static_cast<int64_t>(now);
}

}  // namespace service

uint64_t process_seed() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (static_cast<uint64_t>(os.GetCurrentProcessId()) << 40) ^
           static_cast<uint64_t>(now.QuadPart);
}

// The longest name the wide calls take (with the long-path prefix, which
// the half adds at its boundary).
size_t max_path() {
    return 32767;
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

bool service::local_time(int64_t t, struct tm* out) {
    need_zone();
    __time64_t tt = t;
    return _localtime64_s(out, &tt) == 0;
}

// The library's texts stop at the DOS-era numbers; this layer also fails
// with EOVERFLOW (a file beyond 2 GiB), which the report should name.
const char* strerror(int err) {
    if (err == EOVERFLOW) return "Value too large for defined data type";
    return std::strerror(err);
}

// The library's formatter fails (-1) also for a text longer than the room,
// which it then leaves unterminated; the first characters stay as the text.
int service::format_failed(char* buf, size_t room) {
    buf[room - 1] = '\0';
    return -1;
}

// A process started without a standard handle has no file behind that
// number (the library marks it -2), so every message to that console would
// fail. It gets the NUL device instead, as on POSIX. Then the console's
// control events become termination requests (signals.cpp).
int start() {
    for (int fd = 0; fd < 3; ++fd) {
        // -1: not open; -2: the library's mark for a standard number
        // without a handle; 0: a null handle given by the parent.
        intptr_t h = os._get_osfhandle(fd);
        if (h != -1 && h != -2 && h != 0) continue;
        int null = os._wsopen(L"NUL", fd == 0 ? _O_RDONLY : _O_WRONLY, _SH_DENYNO, 0);
        if (null < 0) continue;
        if (null != fd) {
            os._dup2(null, fd);
            os._close(null);
        }
    }
    service::catch_control_events();
    return 0;
}

}  // namespace dos
