// What the Win32 half's own units share beside platform/services.h.
#pragma once

#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/services.h"

namespace dos {
namespace service {

// Spans one call of the run-time library: errno and _doserrno are cleared
// first, so that a failure can tell whether the library set them, and a
// call that leaves errno clear gives the caller's errno back (no call sets
// errno to zero).
class LibraryCall {
  public:
    LibraryCall();
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

  private:
    int saved_;
};

// Installs the console control handler (signals.cpp): Ctrl-C, Ctrl-Break
// and a closed console window end the run as termination requests.
void catch_control_events();

// The wide text the system is given for one of the program's UTF-8 texts.
// A text that is not UTF-8 has none: ok() is false, and the call that wanted
// it fails (fail_unnamed) without reaching the system.
class WideText {
  public:
    // `longPath`: an absolute name of 260 units or more gets the long-path
    // prefix (platform/wide.h, system_path); a file's name wants it, the
    // current directory does not (the system sets no such directory).
    explicit WideText(const char* text, bool longPath = true);
    bool ok() const { return ok_; }
    const wchar_t* get() const { return reinterpret_cast<const wchar_t*>(text_.c_str()); }

  private:
    std::u16string text_;
    bool ok_;
};

// Fails the calling entry for a text that has no wide form: errno EILSEQ,
// doserrno 123 (invalid name). Returns -1.
int fail_unnamed();

// The program's UTF-8 form of a wide text from the system.
std::string narrow(const wchar_t* text);

// True when `handle` is a standard handle (0, 1, 2) on a console; `*console`
// is then its system handle. Text for a console goes out as wide text, so
// that every name shows as written whatever the console's code page.
bool on_console(int handle, HANDLE* console);

// Writes `count` bytes of UTF-8 to a console as wide text. A sequence that
// the end of `text` cuts is kept and completed by the next write to the
// same console. Returns `count`, or -1 with errno and doserrno set.
int write_console(HANDLE console, const char* text, size_t count);

}  // namespace service
}  // namespace dos
