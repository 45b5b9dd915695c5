// Texts from outside the program (file names, arguments) as the messages
// show them on a console and in the log. A text with a control character
// (0x00-0x1F, 0x7F) in it could forge a line of the log or drive a terminal,
// so it is shown whole in the quoted form of the shells, $'...', in which a
// line feed is \n, a tab \t, a backslash \\, a single quote \' and every
// other control character \xHH (two upper-case hexadecimal digits):
// "n1<LF>changing" is shown as $'n1\nchanging'. Every other text is shown
// byte for byte as it is.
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
