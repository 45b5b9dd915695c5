// Text straight to the standard streams, formatted here and written by each
// half's put_stream.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/services.h"

namespace dos {
namespace {

// Most texts fit here; a longer one is formatted again at its length. The
// out-of-memory messages come this way, so a short text needs no heap.
constexpr size_t kLineRoom = 1024;

int Print(FILE* stream, const char* fmt, va_list args) {
    char line[kLineRoom];
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(line, sizeof line, fmt, args);
    if (n < 0) {
        va_end(again);
        return n;
    }
    const char* text = line;
    char* large = nullptr;
    size_t length = static_cast<size_t>(n);
    if (length >= sizeof line) {
        large = static_cast<char*>(std::malloc(length + 1));
        if (large != nullptr) {
            std::vsnprintf(large, length + 1, fmt, again);
            text = large;
        } else {
            length = sizeof line - 1;  // what fitted is still shown
        }
    }
    va_end(again);
    int result = service::put_stream(stream, text, length) == 0 ? n : EOF;
    std::free(large);
    return result;
}

}  // namespace

int fprintf(FILE* stream, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = Print(stream, fmt, args);
    va_end(args);
    return n;
}

int printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = Print(stdout, fmt, args);
    va_end(args);
    return n;
}

int fputs(const char* text, FILE* stream) {
    return service::put_stream(stream, text, std::strlen(text)) == 0 ? 0 : EOF;
}

int fputc(int c, FILE* stream) {
    char byte = static_cast<char>(c);
    return service::put_stream(stream, &byte, 1) == 0 ? static_cast<unsigned char>(byte) : EOF;
}

}  // namespace dos
