// UTF-8 and UTF-16 at the Win32 boundary (platform/wide.h), on any input.
//
// Input: one mode byte, then the payload.
//   mode bit 0  0: the payload is UTF-8 bytes; 1: it is UTF-16 units (pairs
//               of bytes, little-endian; an odd last byte is dropped)
//   bits 1-7    the room (1 + mode >> 1 units, at least 2) of the lenient
//               decoding's output buffer
//
// Bytes: when the strict decoding takes them, encoding its units gives the
// bytes back, and the lenient decoding (in pieces as small as the room)
// gives the same units; the lenient decoding always uses every byte and
// never passes its room. Units: the encoding holds a '?' or '*' for each
// unit that is one, no more; the strict decoding takes it back exactly when
// no unit is a lone surrogate, and then gives the units. The long-path form
// of a text is the text itself or the prefix and the text with every '/' a
// '\'.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/wide.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

size_t Count(const std::u16string& s, char16_t c) {
    size_t n = 0;
    for (char16_t u : s) n += u == c;
    return n;
}

size_t Count(const std::string& s, char c) {
    size_t n = 0;
    for (char b : s) n += b == c;
    return n;
}

bool HasLoneSurrogate(const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
            if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            return true;
        }
        if (s[i] >= 0xDC00 && s[i] <= 0xDFFF) return true;
    }
    return false;
}

std::u16string Lenient(const std::string& bytes, size_t room) {
    std::u16string out;
    std::u16string piece(room, u'\0');
    size_t at = 0;
    while (at < bytes.size()) {
        size_t made = 0;
        size_t used = dos::utf8_to_utf16_lenient(bytes.data() + at, bytes.size() - at, true,
                                                 &piece[0], room, &made);
        Check(made <= room);
        Check(used > 0);
        out.append(piece, 0, made);
        at += used;
    }
    return out;
}

void Bytes(const std::string& bytes, size_t room) {
    std::u16string strict;
    bool ok = dos::utf8_to_utf16(bytes.data(), bytes.size(), &strict);
    std::u16string lenient = Lenient(bytes, room);
    if (ok) {
        Check(dos::utf16_to_utf8(strict.data(), strict.size()) == bytes);
        Check(lenient == strict);
    }
    Check(Count(lenient, u'?') == Count(bytes, '?'));
    Check(Count(lenient, u'*') == Count(bytes, '*'));

    std::string text(bytes.c_str());  // up to a NUL, as a name is
    std::u16string wide;
    if (!dos::system_path(text.c_str(), &wide)) return;
    std::string back = dos::utf16_to_utf8(wide.data(), wide.size());
    if (back == text) return;
    std::string slashed = text;
    for (char& c : slashed) {
        if (c == '/') c = '\\';
    }
    const std::string drive = "\\\\?\\";
    const std::string unc = "\\\\?\\UNC\\";
    Check(back == drive + slashed || back == unc + slashed.substr(2));
    Check(wide.size() >= dos::kShortPathLimit);
}

void Units(const std::u16string& units) {
    std::string bytes = dos::utf16_to_utf8(units.data(), units.size());
    Check(Count(bytes, '?') == Count(units, u'?'));
    Check(Count(bytes, '*') == Count(units, u'*'));
    std::u16string back;
    bool ok = dos::utf8_to_utf16(bytes.data(), bytes.size(), &back);
    Check(ok == !HasLoneSurrogate(units));
    if (ok) Check(back == units);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    const char* payload = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    if ((mode & 1) == 0) {
        size_t room = 1 + (mode >> 1);
        Bytes(std::string(payload, length), room < 2 ? 2 : room);
        return 0;
    }
    std::u16string units;
    for (size_t i = 0; i + 1 < length; i += 2) {
        units += static_cast<char16_t>(static_cast<uint8_t>(payload[i]) |
                                       static_cast<uint8_t>(payload[i + 1]) << 8);
    }
    Units(units);
    return 0;
}
