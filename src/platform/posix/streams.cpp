// Text straight to a standard stream for the POSIX half: the bytes as they
// are, through the stream (a terminal shows UTF-8 as it is).
#include <cstdio>

#include "platform/services.h"

namespace dos {
namespace service {

int put_stream(FILE* stream, const char* text, size_t count) {
    if (count == 0) return 0;
    return std::fwrite(text, 1, count, stream) == count ? 0 : EOF;
}

}  // namespace service
}  // namespace dos
