// Texts between the program and the wide (UTF-16) calls of a system that
// names its files in UTF-16 (Win32). The program keeps every text in UTF-8;
// the Win32 half converts at its boundary with the system, in both
// directions. Portable, so that the rules are tested on every platform.
#pragma once

#include <cstddef>
#include <string>

namespace dos {

// Names up to this many UTF-16 units go to the system as they are; an
// absolute name of this length or more gets the long-path prefix.
constexpr size_t kShortPathLimit = 260;

// The UTF-16 form of a UTF-8 text of `length` bytes, strictly: false for any
// byte sequence that is not UTF-8 (a stray or cut sequence, an overlong form,
// a surrogate's code, a value beyond U+10FFFF). `out` is then unspecified.
bool utf8_to_utf16(const char* text, size_t length, std::u16string* out);

// The UTF-8 form of `length` UTF-16 units. A lone surrogate has no UTF-8
// form: it becomes the three bytes its code would have (ED A0 80 to ED BF
// BF), which utf8_to_utf16 refuses. So a text that cannot be represented
// stays apart from every other text, cannot reach the system as another
// name, and no unit of it turns into a '?' or '*'.
std::string utf16_to_utf8(const char16_t* text, size_t length);

// Decodes UTF-8 for display, never failing: up to `room` UTF-16 units of
// the complete sequences of `text` go to `out` (an invalid byte or sequence
// as U+FFFD, the replacement character). Unless `atEnd`, a sequence cut off
// by the end of `text` is left for the next call. Returns the bytes used;
// `*produced` is the number of units stored.
size_t utf8_to_utf16_lenient(const char* text, size_t length, bool atEnd, char16_t* out,
                             size_t room, size_t* produced);

// The name the wide calls are given for `path`: its UTF-16 form; an absolute
// name (a drive and a separator, or a UNC name \\server\share) of
// kShortPathLimit units or more gets the long-path prefix, so that the
// system takes it beyond its old limit of 260: "C:\..." becomes "\\?\C:\..."
// and "\\server\share\..." becomes "\\?\UNC\server\share\...", with every
// '/' written as '\' (the prefix turns off the system's own conversion).
// A name that has a prefix already ("\\?\", "\\.\") is left alone, as is a
// relative one. False when the text is not UTF-8.
bool system_path(const char* path, std::u16string* out);

}  // namespace dos
