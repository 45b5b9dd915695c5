// The console key services of the Win32 half.
//
// On a console the library's _kbhit and _getch do the work; an extended key
// arrives as the PC keyboard gives it, a prefix (0 or 0xE0) and then its scan
// code. When standard input is not a console (a pipe, a file, NUL), keys are
// the bytes of standard input, and once it has ended getch gives Ctrl-Z, the
// DOS end-of-file mark, and kbhit reports a key, so that a wait ends instead
// of hanging.
#include <conio.h>
#include <windows.h>

#include "platform/primitives.h"
#include "platform/win32/win32.h"

namespace dos {
namespace native {
namespace {

// kbhit waits this long for a byte on a pipe, so that a polling caller sleeps.
constexpr DWORD kPollMs = 10;

bool inputEnded = false;

HANDLE Input() {
    return os.GetStdHandle(STD_INPUT_HANDLE);
}

bool IsConsoleInput(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && os.GetConsoleMode(h, &mode) != 0;
}

// True when a read of standard input will not block: a byte is waiting in
// a pipe, the pipe has closed, or the input is a file or device.
bool InputReady(HANDLE h) {
    if (os.GetFileType(h) != FILE_TYPE_PIPE) return true;
    DWORD waiting = 0;
    if (!os.PeekNamedPipe(h, nullptr, 0, nullptr, &waiting, nullptr)) return true;
    return waiting > 0;
}

}  // namespace

int kbhit() {
    HANDLE h = Input();
    if (IsConsoleInput(h)) return _kbhit() ? 1 : 0;
    if (inputEnded || h == INVALID_HANDLE_VALUE || h == nullptr) return 1;
    if (InputReady(h)) return 1;
    Sleep(kPollMs);
    return InputReady(h) ? 1 : 0;
}

int getch() {
    HANDLE h = Input();
    if (IsConsoleInput(h)) return _getch();
    if (inputEnded || h == INVALID_HANDLE_VALUE || h == nullptr) return kKeyEndOfInput;
    unsigned char byte = 0;
    DWORD got = 0;
    if (!os.ReadFile(h, &byte, 1, &got, nullptr) || got == 0) {
        inputEnded = true;
        return kKeyEndOfInput;
    }
    return byte;
}

}  // namespace native
}  // namespace dos
