// moPath::MakeDosName: a DOS 8.3-safe file name (valid characters only, at
// most eight before the dot and three after it).
#include <cstring>

#include "path/moPath.h"
#include "platform/dos.h"

namespace {

constexpr int kBaseChars = 8;
constexpr int kExtChars = 3;

// Below the space, and the characters that DOS names may not hold.
bool NotAllowed(unsigned char c) {
    return c < 32 || std::strchr(".\"/\\[]: |<>+=;,", c) != nullptr;
}

bool HoldsSeparator(const char* s) {
    for (; *s; ++s)
        if (dos::is_sep(*s)) return true;
    return false;
}

// Takes at most `limit` allowed characters of `src` into out[len...]; sets
// `changed` when a character is dropped. The number taken.
int TakeAllowed(const char* src, int limit, char* out, int& len, bool& changed, const char*& rest) {
    int taken = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    for (; *s && taken < limit; ++s) {
        if (NotAllowed(*s)) {
            changed = true;
        } else {
            out[len++] = static_cast<char>(*s);
            ++taken;
        }
    }
    rest = reinterpret_cast<const char*>(s);
    return taken;
}

}  // namespace

int16_t moPath::MakeDosName() {
    char name[kBaseChars + 1 + kExtChars + 1];
    int len = 0;
    bool changed = false;
    const char* rest = nullptr;

    int taken = TakeAllowed(GetBase(), kBaseChars, name, len, changed, rest);
    if (taken == kBaseChars && *rest) {
        changed = true;
    } else if (taken == 0) {
        changed = true;
        name[len++] = '_';
    }
    if (changed && len < kBaseChars) name[len++] = '~';
    if (changed && len < kBaseChars) name[len++] = '1';

    const char* suffix = GetSuffix('.');
    if (*suffix && !HoldsSeparator(suffix)) {
        name[len++] = '.';
        if (TakeAllowed(suffix + 1, kExtChars, name, len, changed, rest) == kExtChars && *rest)
            changed = true;
    }
    name[len] = '\0';
    if (changed) SetDirName(GetDir(), name);
    return changed ? 1 : 0;
}
