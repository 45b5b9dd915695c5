// The Win32 half's texts at the system boundary: the program's UTF-8 names
// become the UTF-16 names of the wide calls, the system's wide names come
// back as UTF-8, and text for a console goes out by the console's wide
// output.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/wide.h"
#include "platform/win32/win32.h"

namespace dos {
namespace service {
namespace {

constexpr int kDosErrInvalidName = 123;

// UTF-16 units converted and written per call of the console's output.
constexpr size_t kConsoleChunk = 512;

// The end of the last write to a console that cut a sequence in two.
struct Pending {
    HANDLE console = nullptr;
    char bytes[4] = {};
    size_t count = 0;
};
Pending pending;

int FailConsole(DWORD code) {
    errno = code == ERROR_INVALID_HANDLE ? EBADF : EIO;
    doserrno = static_cast<int>(code);
    return -1;
}

// Writes every unit of `units`; false when the console refused.
bool PutUnits(HANDLE console, const char16_t* units, size_t count) {
    while (count > 0) {
        DWORD put = 0;
        if (!os.WriteConsoleW(console, units, static_cast<DWORD>(count), &put, nullptr)) {
            return false;
        }
        if (put == 0) return false;
        units += put;
        count -= put;
    }
    return true;
}

// Writes `units` with CR LF for every LF, as the library's text mode writes
// a standard stream. At most kConsoleChunk units.
bool PutLines(HANDLE console, const char16_t* units, size_t count) {
    char16_t lines[2 * kConsoleChunk];
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        if (units[i] == u'\n') lines[n++] = u'\r';
        lines[n++] = units[i];
    }
    return PutUnits(console, lines, n);
}

// Converts and writes `text`; the cut end of it, if any, stays pending.
bool PutText(HANDLE console, const char* text, size_t count) {
    char16_t units[kConsoleChunk];
    while (count > 0) {
        size_t made = 0;
        size_t used = utf8_to_utf16_lenient(text, count, false, units, kConsoleChunk, &made);
        if (used == 0) {
            // Only the start of a sequence is left: it waits for the rest.
            pending.console = console;
            std::memcpy(pending.bytes, text, count);
            pending.count = count;
            return true;
        }
        if (!PutLines(console, units, made)) return false;
        text += used;
        count -= used;
    }
    return true;
}

}  // namespace

WideText::WideText(const char* text, bool longPath)
    : ok_(longPath ? system_path(text, &text_) : utf8_to_utf16(text, std::strlen(text), &text_)) {}

int fail_unnamed() {
    errno = EILSEQ;
    doserrno = kDosErrInvalidName;
    return -1;
}

std::string narrow(const wchar_t* text) {
    return utf16_to_utf8(reinterpret_cast<const char16_t*>(text), std::wcslen(text));
}

bool on_console(int handle, HANDLE* console) {
    if (handle < 0 || handle > 2) return false;
    intptr_t h = os._get_osfhandle(handle);
    if (h == -1 || h == -2 || h == 0) return false;
    DWORD mode = 0;
    if (!os.GetConsoleMode(reinterpret_cast<HANDLE>(h), &mode)) return false;
    *console = reinterpret_cast<HANDLE>(h);
    return true;
}

int write_console(HANDLE console, const char* text, size_t count) {
    size_t done = 0;
    if (pending.count > 0 && pending.console == console) {
        // Complete the sequence the last write cut, then go on after it.
        char joined[8];
        size_t have = pending.count;
        std::memcpy(joined, pending.bytes, have);
        size_t take = count < sizeof joined - have ? count : sizeof joined - have;
        std::memcpy(joined + have, text, take);
        pending.count = 0;
        char16_t units[4];
        size_t made = 0;
        size_t used = utf8_to_utf16_lenient(joined, have + take, false, units, 2, &made);
        if (used == 0) {
            // Still cut: every byte of `text` is in `joined`.
            pending.console = console;
            std::memcpy(pending.bytes, joined, have + take);
            pending.count = have + take;
            return static_cast<int>(count);
        }
        if (!PutLines(console, units, made)) return FailConsole(GetLastError());
        // The pending bytes began a sequence, so it ends at or after them.
        done = used - have;
    }
    if (!PutText(console, text + done, count - done)) return FailConsole(GetLastError());
    return static_cast<int>(count);
}

// A stream on a console: what the stream holds goes out first, then the text
// as wide text. Any other stream takes the bytes; standard error, which is
// unbuffered, passes them on at once (the library's fwrite would keep them
// where its fputc did not), so that they come before what the channels write
// to the same handle later.
int put_stream(FILE* stream, const char* text, size_t count) {
    if (count == 0) return 0;
    HANDLE console = nullptr;
    if (on_console(dos::fileno(stream), &console)) {
        std::fflush(stream);
        return write_console(console, text, count) < 0 ? EOF : 0;
    }
    if (std::fwrite(text, 1, count, stream) != count) return EOF;
    if (stream == stderr && std::fflush(stream) != 0) return EOF;
    return 0;
}

}  // namespace service
}  // namespace dos
