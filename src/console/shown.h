// Texts from outside the program (file names, arguments) as the messages
// show them on a console and in the log. A text with a control character in
// it could forge a line of the log, drive a terminal or make a name look
// like another, so it is shown whole in the quoted form of the shells,
// $'...', in which a line feed is \n, a tab \t, a backslash \\, a single
// quote \' and every other byte of a control character \xHH (two upper-case
// hexadecimal digits): "n1<LF>changing" is shown as $'n1\nchanging'. The
// control characters are the bytes 0x00-0x1F and 0x7F; the bytes 0x80-0x9F
// that are not part of a valid UTF-8 sequence (C1 controls to an 8-bit
// terminal); and the UTF-8 forms of the C1 controls U+0080-U+009F and of
// the bidirectional controls U+202A-U+202E and U+2066-U+2069 (C2 9B is
// shown as \xC2\x9B). Every other text is shown byte for byte as it is,
// valid UTF-8 of other characters and other bytes above 127 included.
#pragma once

#include <cstddef>
#include <cstdio>

// Writes the shown form of `text` (null: the empty text) into `out`, which
// holds at least the returned length + 1 bytes, terminated; with `out` null
// it only counts. Returns the length of the shown form.
size_t QuoteText(const char* text, char* out);

// Writes the shown form of `text` to `stream` without allocating memory:
// for the messages printed when memory has run out.
void PutShown(const char* text, FILE* stream);

// The shown form of one text for the length of a message: the text itself
// when it needs no quoting, else a copy in the quoted form.
class Shown {
  public:
    explicit Shown(const char* text);
    ~Shown();
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;

    const char* c_str() const { return text_; }

  private:
    char* quoted_;  // owned; null when the text is shown as it is
    const char* text_;
};
