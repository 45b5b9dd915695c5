// The run-time services that are the same on every system: the random seed,
// size-limited formatting, and the program's end-of-program routines and
// exit.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/native.h"

namespace dos {

void srand(unsigned seed) {
    std::srand(seed);
}

// Size-limited formatting with the DOS library's result: the length when
// the text fits `limit`, else -1 with the first `limit` characters stored and
// terminated. The C99 formatter reports the length the text would have had;
// when it fails outright (-1), what it left in the buffer is the system's
// business (native::format_failed).
int vsnprintf(char* buf, size_t limit, const char* fmt, va_list args) {
    size_t room = limit < INT_MAX ? limit + 1 : static_cast<size_t>(INT_MAX);
    int n = std::vsnprintf(buf, room, fmt, args);
    if (n < 0) return native::format_failed(buf, room);
    if (static_cast<size_t>(n) > limit) {
        buf[room - 1] = '\0';
        return -1;
    }
    return n;
}

int atexit(void (*routine)()) {
    return std::atexit(routine);
}

void exit(int code) {
    std::exit(code);
}

}  // namespace dos
