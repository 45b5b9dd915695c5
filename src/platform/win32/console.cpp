// The console key services of the Win32 half.
//
// On a console, keys are read from the console's input records, as the PC
// keyboard gives them: a key that carries a character is that byte; an
// extended key (a function key, a cursor or editing key) is a prefix, 0xE0
// for the keys of the separate cursor block and 0 for the others, and then
// its scan code. Every other record (a key-up, a key-down of a shift or lock
// key alone, focus, mouse, menu or window-size events) is no key, and the
// services pass over it: kbhit reads and drops such records, so that they
// neither count as a key nor keep the input handle signalled. kbhit waits on
// the input handle for up to a hundredth of a second when no key is there, so
// that a polling caller sleeps, and a key ends that wait at once.
//
// kbhit and getch read the records themselves, so that they agree on what is
// a key: a record that kbhit reports is the one that getch hands out.
//
// When standard input is not a console (a pipe, a file, NUL), keys are the
// bytes of standard input, and once it has ended getch gives Ctrl-Z, the DOS
// end-of-file mark, and kbhit reports a key, so that a wait ends instead of
// hanging.
#include <windows.h>

#include "platform/primitives.h"
#include "platform/win32/win32.h"

namespace dos {
namespace service {
namespace {

// kbhit waits this long for a key, so that a polling caller sleeps.
constexpr DWORD kPollMs = 10;

bool inputEnded = false;

HANDLE Input() {
    return os.GetStdHandle(STD_INPUT_HANDLE);
}

// Asked once per handle: standard input does not change its kind during a
// run, and each question is a round trip to the console, on every pass of a
// polling wait.
bool IsConsoleInput(HANDLE h) {
    static HANDLE checked = INVALID_HANDLE_VALUE;
    static bool isConsole = false;
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
    if (h != checked) {
        DWORD mode = 0;
        isConsole = os.GetConsoleMode(h, &mode) != 0;
        checked = h;
    }
    return isConsole;
}

// ---- console input records ----

constexpr int kPrefixExtended = 0xE0;
constexpr int kPrefixFunction = 0;

// The bytes of one key, as the PC keyboard gives them; count 0: no key.
struct KeyBytes {
    int count;
    unsigned char bytes[2];
};

// The scan code that an extended key hands out: its own, but F11 and F12,
// whose codes came after the PC keyboard's first 88 keys, have their own.
unsigned char ExtendedScan(WORD virtualKey, WORD scan) {
    if (virtualKey == VK_F11) return 0x85;
    if (virtualKey == VK_F12) return 0x86;
    return static_cast<unsigned char>(scan);
}

// True for the keys without a character that still are keys: F1-F12, the
// cursor keys, Home, End, PgUp, PgDn, Ins, Del (also on the number pad with
// Num Lock off) and the number pad's middle key.
bool IsExtendedKey(WORD virtualKey) {
    return (virtualKey >= VK_F1 && virtualKey <= VK_F12) ||
           (virtualKey >= VK_PRIOR && virtualKey <= VK_DOWN) || virtualKey == VK_CLEAR ||
           virtualKey == VK_INSERT || virtualKey == VK_DELETE;
}

// The key a record makes, if any.
KeyBytes KeyOf(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT) return {0, {0, 0}};
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!key.bKeyDown) return {0, {0, 0}};
    const unsigned char ascii = static_cast<unsigned char>(key.uChar.AsciiChar);
    if (ascii != 0) return {1, {ascii, 0}};
    if (!IsExtendedKey(key.wVirtualKeyCode)) return {0, {0, 0}};
    const int prefix =
        (key.dwControlKeyState & ENHANCED_KEY) != 0 ? kPrefixExtended : kPrefixFunction;
    return {2,
            {static_cast<unsigned char>(prefix),
             ExtendedScan(key.wVirtualKeyCode, key.wVirtualScanCode)}};
}

// The key that getch is handing out: its bytes, the next one to give, and
// how many more times the whole key follows (a record's repeat count).
KeyBytes pendingKey = {0, {0, 0}};
int pendingNext = 0;
int pendingRepeats = 0;

bool KeyPending() {
    return pendingNext < pendingKey.count || pendingRepeats > 0;
}

int NextPendingByte() {
    if (pendingNext == pendingKey.count) {
        --pendingRepeats;
        pendingNext = 0;
    }
    return pendingKey.bytes[pendingNext++];
}

// Reads and drops the `count` oldest records, which are no keys.
bool DropRecords(HANDLE h, DWORD count) {
    INPUT_RECORD records[16];
    while (count > 0) {
        const DWORD n = count < 16 ? count : 16;
        DWORD got = 0;
        if (!os.ReadConsoleInputA(h, records, n, &got) || got == 0) return false;
        count -= got;
    }
    return true;
}

enum class Queue { kKey, kDropped, kEmpty, kFailed };

// Drops the records in front of the first key: kKey when a key then waits,
// kDropped when the queue held records but no key (they are gone now),
// kEmpty when it held nothing.
Queue DropToKey(HANDLE h) {
    Queue result = Queue::kEmpty;
    for (;;) {
        INPUT_RECORD records[16];
        DWORD got = 0;
        if (!os.PeekConsoleInputA(h, records, 16, &got)) return Queue::kFailed;
        if (got == 0) return result;
        DWORD before = 0;
        while (before < got && KeyOf(records[before]).count == 0) ++before;
        if (before > 0 && !DropRecords(h, before)) return Queue::kFailed;
        if (before < got) return Queue::kKey;
        result = Queue::kDropped;
    }
}

int ConsoleKbhit(HANDLE h) {
    if (KeyPending()) return 1;
    // The handle is signalled while any record is queued: a wait that ends
    // at once means records to look at, one that times out means none.
    const DWORD waited = os.WaitForSingleObject(h, kPollMs);
    if (waited == WAIT_TIMEOUT) return 0;
    const Queue queue = DropToKey(h);
    if (queue == Queue::kKey) return 1;
    // A wait that failed, a signal with nothing queued, or records that
    // cannot be read would end the next wait at once as well: pause, so that
    // a polling caller still sleeps.
    if (waited != WAIT_OBJECT_0 || queue != Queue::kDropped) os.Sleep(kPollMs);
    return 0;
}

int ConsoleGetch(HANDLE h) {
    while (!KeyPending()) {
        INPUT_RECORD record;
        DWORD got = 0;
        // A console that can no longer be read has ended, as redirected
        // input ends.
        if (!os.ReadConsoleInputA(h, &record, 1, &got) || got == 0) return kKeyEndOfInput;
        const KeyBytes key = KeyOf(record);
        if (key.count == 0) continue;
        const WORD repeats = record.Event.KeyEvent.wRepeatCount;
        pendingKey = key;
        pendingNext = 0;
        pendingRepeats = repeats > 1 ? repeats - 1 : 0;
    }
    return NextPendingByte();
}

// ---- other input ----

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
    if (IsConsoleInput(h)) return ConsoleKbhit(h);
    if (inputEnded || h == INVALID_HANDLE_VALUE || h == nullptr) return 1;
    if (InputReady(h)) return 1;
    os.Sleep(kPollMs);
    return InputReady(h) ? 1 : 0;
}

int getch() {
    HANDLE h = Input();
    if (IsConsoleInput(h)) return ConsoleGetch(h);
    if (inputEnded || h == INVALID_HANDLE_VALUE || h == nullptr) return kKeyEndOfInput;
    unsigned char byte = 0;
    DWORD got = 0;
    if (!os.ReadFile(h, &byte, 1, &got, nullptr) || got == 0) {
        inputEnded = true;
        return kKeyEndOfInput;
    }
    return byte;
}

}  // namespace service
}  // namespace dos
