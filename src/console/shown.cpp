// The shown form of texts from outside: quoted and escaped when they hold a
// control character, else as they are.
#include "console/shown.h"

#include "platform/dos.h"

namespace {

// Takes an unsigned char because a byte from 0x80 up, negative where plain char is signed, would
// otherwise pass the test below 0x20.
bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// A backslash or single quote alone does not count: "it's" stays as it is, and only becomes it\'s
// inside a text quoted for another reason.
bool NeedsQuoting(const char* text) {
    for (const char* p = text; *p; ++p)
        if (IsControl(static_cast<unsigned char>(*p))) return true;
    return false;
}

// The escape of one character inside $'...' into `out` (room for 4), or
// the character itself; the number of bytes.
size_t Escape(unsigned char c, char* out) {
    static const char kHex[] = "0123456789ABCDEF";
    char two = 0;
    switch (c) {
        case '\n':
            two = 'n';
            break;
        case '\t':
            two = 't';
            break;
        case '\\':
        case '\'':
            two = static_cast<char>(c);
            break;
        default:
            if (!IsControl(c)) {
                out[0] = static_cast<char>(c);
                return 1;
            }
            out[0] = '\\';
            out[1] = 'x';
            // High digit first: 0x1B gives kHex[1] and kHex[11], so \x1B.
            out[2] = kHex[c >> 4];
            out[3] = kHex[c & 0xF];
            return 4;
    }
    out[0] = '\\';
    out[1] = two;
    return 2;
}

}  // namespace

size_t QuoteText(const char* text, char* out) {
    if (text == nullptr) text = "";
    size_t len = 0;
    char piece[4];
    if (!NeedsQuoting(text)) {
        for (const char* p = text; *p; ++p, ++len)
            if (out) out[len] = *p;
        if (out) out[len] = '\0';
        return len;
    }
    // Advances len even when out is null, so the counting call and the writing call agree on the
    // length.
    auto put = [&](const char* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i, ++len)
            if (out) out[len] = bytes[i];
    };
    put("$'", 2);
    // Escape fills piece before the body of put runs, whichever argument is evaluated first.
    for (const char* p = text; *p; ++p) put(piece, Escape(static_cast<unsigned char>(*p), piece));
    put("'", 1);
    if (out) out[len] = '\0';
    return len;
}

void PutShown(const char* text, FILE* stream) {
    if (text == nullptr) text = "";
    if (!NeedsQuoting(text)) {
        dos::fputs(text, stream);
        return;
    }
    // Four bytes for the longest escape and one for the terminator that fputs needs.
    char piece[5];
    dos::fputs("$'", stream);
    for (const char* p = text; *p; ++p) {
        piece[Escape(static_cast<unsigned char>(*p), piece)] = '\0';
        dos::fputs(piece, stream);
    }
    dos::fputc('\'', stream);
}

// Without quoting, text_ points at the caller's text, which must then outlive this object.
Shown::Shown(const char* text) : quoted_(nullptr), text_(text != nullptr ? text : "") {
    if (!NeedsQuoting(text_)) return;
    quoted_ = new char[QuoteText(text_, nullptr) + 1];
    QuoteText(text_, quoted_);
    text_ = quoted_;
}

Shown::~Shown() {
    delete[] quoted_;
}
