// The shown form of texts from outside: quoted and escaped when they hold a
// control character, else as they are.
#include "console/shown.h"

#include <cstdint>
#include <cstring>

#include "platform/dos.h"

namespace {

// The length of the valid UTF-8 sequence of two to four bytes at `p`, or 0
// when none begins there: no overlong form, no surrogate, nothing above
// U+10FFFF.
size_t Utf8Length(const unsigned char* p) {
    auto in = [](unsigned char c, unsigned char low, unsigned char high) {
        return c >= low && c <= high;
    };
    const unsigned char c = p[0];
    if (in(c, 0xC2, 0xDF)) return in(p[1], 0x80, 0xBF) ? 2 : 0;
    // The second byte's range keeps out the overlong forms (E0, F0), the
    // surrogates (ED) and what lies above U+10FFFF (F4).
    unsigned char low = 0x80, high = 0xBF;
    size_t length = 0;
    if (in(c, 0xE0, 0xEF)) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (in(c, 0xF0, 0xF4)) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (!in(p[1], low, high)) return 0;
    for (size_t i = 2; i < length; ++i)
        if (!in(p[i], 0x80, 0xBF)) return 0;
    return length;
}

// True for a valid sequence that encodes a control: a C1 control
// (U+0080-U+009F, which an 8-bit terminal takes as the single bytes
// 0x80-0x9F, CSI among them) or a bidirectional embedding, override or
// isolate (U+202A-U+202E, U+2066-U+2069), which reorder what a terminal
// shows, so that a name could look like another.
bool IsControlSequence(const unsigned char* p, size_t length) {
    if (length == 2) return p[0] == 0xC2 && p[1] <= 0x9F;
    if (length != 3 || p[0] != 0xE2) return false;
    return (p[1] == 0x80 && p[2] >= 0xAA && p[2] <= 0xAE) ||
           (p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9);
}

// A single byte that is a control: C0 (0x00-0x1F), DEL (0x7F), and 0x80-
// 0x9F outside a valid sequence, which an 8-bit terminal takes as C1.
bool IsControlByte(unsigned char c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

// One piece of a text: a valid UTF-8 sequence or a single byte, and
// whether it is a control.
struct Piece {
    size_t length;
    bool control;
};

Piece PieceAt(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    if (const size_t length = Utf8Length(p)) return {length, IsControlSequence(p, length)};
    return {1, IsControlByte(p[0])};
}

// Plain bytes are printable ASCII (0x20 to 0x7E), which no rule quotes. Of
// eight bytes, the high bits that tell that one is not plain (none for a
// word of plain bytes): a byte's own high bit; that of the byte plus 1,
// set for 0x7F; that of the byte less 0x20, set for a byte below 0x20.
// Where no byte has its high bit, neither sum carries from one byte into
// the next but for a byte below 0x20, which is found already.
uint64_t NotPlain(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    return (word | (word + kOnes) | (word - 0x20 * kOnes)) & kHighBits;
}

uint64_t WordAt(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Whether the text holds a control. The plain test first, over the whole
// text eight bytes at a time: every whole word, then the last eight bytes
// (a shorter text filled up with a plain character), so that nothing past
// the text's end is read. Only a text that is not plain throughout is
// looked at piece by piece.
inline bool NeedsQuoting(const char* text) {
    const size_t len = std::strlen(text);
    uint64_t notPlain = 0;
    if (len >= sizeof(uint64_t)) {
        const char* const lastWord = text + len - sizeof(uint64_t);
        for (const char* p = text; p < lastWord; p += sizeof(uint64_t))
            notPlain |= NotPlain(WordAt(p));
        notPlain |= NotPlain(WordAt(lastWord));
    } else {
        uint64_t word = 0x6161616161616161u;  // "aaaaaaaa"
        std::memcpy(&word, text, len);
        notPlain = NotPlain(word);
    }
    if (notPlain == 0) return false;
    for (const char* p = text; *p;) {
        const Piece piece = PieceAt(p);
        if (piece.control) return true;
        p += piece.length;
    }
    return false;
}

// The escape of one byte inside $'...' into `out` (room for 4), or the
// byte itself; the number of bytes. Every byte of a control piece is
// written \xHH (a line feed \n, a tab \t); of the other bytes only the
// backslash and the single quote are escaped.
size_t Escape(unsigned char c, bool control, char* out) {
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
            if (!control) {
                out[0] = static_cast<char>(c);
                return 1;
            }
            out[0] = '\\';
            out[1] = 'x';
            out[2] = kHex[c >> 4];
            out[3] = kHex[c & 0xF];
            return 4;
    }
    out[0] = '\\';
    out[1] = two;
    return 2;
}

// Calls `put(bytes, n)` with the quoted form of `text`, at most four bytes
// at a time: a character of more than one byte that is no control goes out
// whole, as it is.
template <typename Put>
void PutQuoted(const char* text, Put put) {
    char escaped[4];
    put("$'", 2);
    for (const char* p = text; *p;) {
        const Piece piece = PieceAt(p);
        if (!piece.control && piece.length > 1) {
            put(p, piece.length);
        } else {
            for (size_t i = 0; i < piece.length; ++i)
                put(escaped, Escape(static_cast<unsigned char>(p[i]), piece.control, escaped));
        }
        p += piece.length;
    }
    put("'", 1);
}

// The quoted form of `text` into `out` (or only counted, for a null `out`):
// its length.
size_t QuotedInto(const char* text, char* out) {
    size_t len = 0;
    PutQuoted(text, [&](const char* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i, ++len)
            if (out) out[len] = bytes[i];
    });
    if (out) out[len] = '\0';
    return len;
}

}  // namespace

size_t QuoteText(const char* text, char* out) {
    if (text == nullptr) text = "";
    if (NeedsQuoting(text)) return QuotedInto(text, out);
    size_t len = 0;
    for (const char* p = text; *p; ++p, ++len)
        if (out) out[len] = *p;
    if (out) out[len] = '\0';
    return len;
}

void PutShown(const char* text, FILE* stream) {
    if (text == nullptr) text = "";
    if (!NeedsQuoting(text)) {
        dos::fputs(text, stream);
        return;
    }
    PutQuoted(text, [&](const char* bytes, size_t n) {
        char chunk[5];
        std::memcpy(chunk, bytes, n);
        chunk[n] = '\0';
        dos::fputs(chunk, stream);
    });
}

Shown::Shown(const char* text) : quoted_(nullptr), text_(text != nullptr ? text : "") {
    if (!NeedsQuoting(text_)) return;
    quoted_ = new char[QuotedInto(text_, nullptr) + 1];
    QuotedInto(text_, quoted_);
    text_ = quoted_;
}

Shown::~Shown() {
    delete[] quoted_;
}
