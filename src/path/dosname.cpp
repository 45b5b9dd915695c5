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

// The new name as it is built: 8 characters, the dot, 3, and the NUL.
struct DosName {
    char text[kBaseChars + 1 + kExtChars + 1];
    int len = 0;
    bool changed = false;

    void Add(char c) { text[len++] = c; }

    // Takes at most `limit` allowed characters of src; a character that is
    // not allowed is dropped and marks the name changed. The number taken;
    // `rest` is left at the first character not looked at.
    int Take(const char* src, int limit, const char*& rest) {
        int taken = 0;
        const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
        for (; *s && taken < limit; ++s) {
            if (NotAllowed(*s)) {
                changed = true;
            } else {
                Add(static_cast<char>(*s));
                ++taken;
            }
        }
        rest = reinterpret_cast<const char*>(s);
        return taken;
    }
};

}  // namespace

int16_t moPath::MakeDosName() {
    DosName name;
    const char* rest = nullptr;

    int taken = name.Take(GetBase(), kBaseChars, rest);
    if (taken == kBaseChars && *rest) {
        name.changed = true;
    } else if (taken == 0) {
        name.changed = true;
        name.Add('_');
    }
    // "~1" only where it fits.
    if (name.changed && name.len < kBaseChars) name.Add('~');
    if (name.changed && name.len < kBaseChars) name.Add('1');

    // The extension, unless the last dot lies in the directory part.
    const char* suffix = GetSuffix('.');
    if (*suffix && !HoldsSeparator(suffix)) {
        name.Add('.');
        if (name.Take(suffix + 1, kExtChars, rest) == kExtChars && *rest) name.changed = true;
    }
    name.text[name.len] = '\0';
    if (name.changed) SetDirName(GetDir(), name.text);
    return name.changed ? 1 : 0;
}
