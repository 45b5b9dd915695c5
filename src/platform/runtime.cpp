// The run-time services that are the same on every system: the pause, the
// random seed, size-limited formatting, the calendar text, and the program's
// end-of-program routines and exit.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/dos.h"
#include "platform/services.h"

namespace dos {

void sleep(unsigned seconds) {
    service::pause_seconds(seconds);
}

void srand(unsigned seed) {
    std::srand(seed);
}

// Size-limited formatting with the DOS library's result: the length when
// the text fits `limit`, else -1 with the first `limit` characters stored and
// terminated. The C99 formatter reports the length the text would have had;
// when it fails outright (-1), what it left in the buffer is the system's
// business (service::format_failed).
int vsnprintf(char* buf, size_t limit, const char* fmt, va_list args) {
    size_t room = limit < INT_MAX ? limit + 1 : static_cast<size_t>(INT_MAX);
    int n = std::vsnprintf(buf, room, fmt, args);
    if (n < 0) return service::format_failed(buf, room);
    if (static_cast<size_t>(n) > limit) {
        buf[room - 1] = '\0';
        return -1;
    }
    return n;
}

// The C standard's calendar text ("Tue Dec 22 11:29:59 2026\n"), made here
// from the local time: Windows' own ctime pads the day with a zero.
const char* ctime(int64_t t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static char text[40];
    struct tm tm;
    if (!service::local_time(t, &tm)) return "\n";
    std::snprintf(text, sizeof text, "%s %s%3d %.2d:%.2d:%.2d %d\n", kDays[tm.tm_wday],
                  kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    return text;
}

int atexit(void (*routine)()) {
    return std::atexit(routine);
}

void exit(int code) {
    service::end_if_requested();
    std::exit(code);
}

}  // namespace dos
