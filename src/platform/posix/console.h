// The console key services of the POSIX half: keys come from standard input.
//
// While a key is awaited (inside one kbhit or getch call) a terminal on
// standard input is switched to non-canonical mode without echo; it is put
// back before the call returns, and also when the program ends or is ended
// by a signal in the middle of a call. The escape sequences of the common
// keys arrive as the PC keyboard delivers them: a prefix byte (0xE0, or 0 for
// the function keys) and then the scan code. At the end of input every read
// gives 0x1A (Ctrl-Z, the DOS end-of-file character) and kbhit reports a key.
#pragma once

namespace dos {
namespace posix {
// Non-zero when a key byte is waiting. Waits up to a hundredth of a second
// for one, so that a caller polling in a loop does not spin a core.
int kbhit();
// The next key byte (0..255), waiting for one; no echo.
int getch();
}  // namespace posix
}  // namespace dos
