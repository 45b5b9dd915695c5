// UTF-8 and UTF-16, and the names the wide system calls are given.
#include "platform/wide.h"

#include <cstring>

namespace dos {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The length of the UTF-8 sequence at `s` (`n` bytes there) and its code in
// `*code`; 0 when the end of the text cuts a sequence that is valid so far;
// for an invalid sequence the number of bytes to pass over (at least 1),
// with `*code` -1.
size_t Decode(const unsigned char* s, size_t n, long* code) {
    *code = -1;
    unsigned char b = s[0];
    if (b < 0x80) {
        *code = b;
        return 1;
    }
    size_t need = 0;
    long value = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        value = b & 0x0F;
        if (b == 0xE0) low = 0xA0;   // no overlong form
        if (b == 0xED) high = 0x9F;  // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        value = b & 0x07;
        if (b == 0xF0) low = 0x90;   // no overlong form
        if (b == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 1;
    }
    for (size_t i = 1; i <= need; ++i) {
        if (i >= n) return 0;
        unsigned char c = s[i];
        unsigned char lo = i == 1 ? low : 0x80;
        unsigned char hi = i == 1 ? high : 0xBF;
        if (c < lo || c > hi) return i;
        value = value << 6 | (c & 0x3F);
    }
    *code = value;
    return need + 1;
}

void PutUnits(long code, char16_t* out, size_t* at) {
    if (code < 0x10000) {
        out[(*at)++] = static_cast<char16_t>(code);
        return;
    }
    code -= 0x10000;
    out[(*at)++] = static_cast<char16_t>(0xD800 + (code >> 10));
    out[(*at)++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

void PutBytes(unsigned long code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsSep(char16_t c) {
    return c == u'\\' || c == u'/';
}

bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// "\\?\" or "\\.\" (either separator): the system takes the rest as it is.
bool HasPrefix(const std::u16string& w) {
    return w.size() >= 4 && IsSep(w[0]) && IsSep(w[1]) && (w[2] == u'?' || w[2] == u'.') &&
           IsSep(w[3]);
}

// `prefix`, then `w` from `from` with '\' for every '/'.
std::u16string Prefixed(const char16_t* prefix, const std::u16string& w, size_t from) {
    std::u16string out = prefix;
    out.reserve(out.size() + w.size() - from);
    for (size_t i = from; i < w.size(); ++i) out += w[i] == u'/' ? u'\\' : w[i];
    return out;
}

}  // namespace

bool utf8_to_utf16(const char* text, size_t length, std::u16string* out) {
    out->clear();
    out->reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        long code = 0;
        size_t n = Decode(s + i, length - i, &code);
        if (n == 0 || code < 0) return false;
        char16_t units[2];
        size_t count = 0;
        PutUnits(code, units, &count);
        out->append(units, count);
        i += n;
    }
    return true;
}

std::string utf16_to_utf8(const char16_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned long u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        PutBytes(u, out);
    }
    return out;
}

size_t utf8_to_utf16_lenient(const char* text, size_t length, bool atEnd, char16_t* out,
                             size_t room, size_t* produced) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    size_t at = 0;
    while (i < length && at + 2 <= room) {
        long code = 0;
        size_t n = Decode(s + i, length - i, &code);
        if (n == 0) {
            if (!atEnd) break;
            n = length - i;  // a cut sequence at the very end shows once
        }
        if (code < 0) code = kReplacement;
        PutUnits(code, out, &at);
        i += n;
    }
    *produced = at;
    return i;
}

bool system_path(const char* path, std::u16string* out) {
    if (!utf8_to_utf16(path, std::strlen(path), out)) return false;
    const std::u16string& w = *out;
    if (w.size() < kShortPathLimit || HasPrefix(w)) return true;
    if (IsLetter(w[0]) && w[1] == u':' && IsSep(w[2])) {
        *out = Prefixed(u"\\\\?\\", w, 0);
    } else if (IsSep(w[0]) && IsSep(w[1]) && !IsSep(w[2])) {
        *out = Prefixed(u"\\\\?\\UNC\\", w, 2);
    }
    return true;
}

}  // namespace dos
