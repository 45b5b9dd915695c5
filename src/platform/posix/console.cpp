// The console key services of the POSIX half: keys from standard input.
//
// A terminal is put into key mode (non-canonical, no echo, Enter read as CR
// as the PC keyboard gives it) only for the span of one kbhit or getch call
// and is put back before the call returns. A signal that ends or stops the
// program in the middle of a call puts it back first; so does exit.
//
// Bytes are read one key at a time. An escape sequence of a common key
// (cursor keys, Home, End, PgUp, PgDn, Ins, Del, F1-F12) is turned into the
// PC keyboard's two bytes, a prefix and the scan code, which getch then
// hands out one by one. Any other sequence is handed out as it came.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/posix/posix.h"
#include "platform/primitives.h"

namespace dos {
namespace service {
namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kEscape = 0x1B;
// kbhit waits this long for a key, so that a polling caller sleeps.
constexpr int kPollMs = 10;
// The rest of an escape sequence must follow its escape within this time;
// otherwise the escape was the Esc key alone.
constexpr int kSequenceMs = 50;
constexpr int kMaxSequence = 16;

// Results of ReadByte besides a byte.
constexpr int kNoByte = -1;
constexpr int kInputEnded = -2;

// ---- decoded bytes waiting for getch ----

constexpr int kQueueSize = 2 * kMaxSequence;
unsigned char queue[kQueueSize];
int queueHead = 0;
int queueCount = 0;
// The last read found the end of input; getch hands it out as kKeyEndOfInput.
bool inputEnded = false;

void Enqueue(int byte) {
    if (queueCount == kQueueSize) return;
    queue[(queueHead + queueCount) % kQueueSize] = static_cast<unsigned char>(byte);
    ++queueCount;
}

int Dequeue() {
    int byte = queue[queueHead];
    queueHead = (queueHead + 1) % kQueueSize;
    --queueCount;
    return byte;
}

bool KeyReady() {
    return queueCount > 0 || inputEnded;
}

// ---- terminal key mode ----

// The terminal's own settings while key mode is on, and key mode itself.
// The signal handlers read them.
struct termios savedMode;
struct termios keyModeSettings;
volatile sig_atomic_t inKeyMode = 0;
bool handlersInstalled = false;

void RestoreTerminal() {
    if (!inKeyMode) return;
    tcsetattr(kInput, TCSANOW, &savedMode);
    inKeyMode = 0;
}

void RestoreAtExit() {
    RestoreTerminal();
}

// Ctrl-Z: the terminal as the shell expects it while the program is
// stopped, key mode again once it goes on.
void OnStopSignal(int sig) {
    const int savedErrno = errno;
    const bool wasKeyMode = inKeyMode != 0;
    RestoreTerminal();
    raise_default(sig);  // stops here until continued
    set_action(sig, OnStopSignal, true);
    if (wasKeyMode) {
        inKeyMode = 1;
        tcsetattr(kInput, TCSANOW, &keyModeSettings);
    }
    errno = savedErrno;
}

// The signals that end the program put the terminal back first
// (signals.cpp); a stop signal is taken over only where it has its default
// action, as they are.
void InstallHandlers() {
    handlersInstalled = true;
    std::atexit(RestoreAtExit);
    catch_end_signals();
    if (has_default_action(SIGTSTP)) set_action(SIGTSTP, OnStopSignal, true);
}

// Switches a terminal on standard input to key mode; false when standard
// input is not a terminal (or refuses), and nothing was changed.
bool EnterKeyMode() {
    struct termios mode;
    if (tcgetattr(kInput, &mode) != 0) return false;
    if (!handlersInstalled) InstallHandlers();
    savedMode = mode;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    keyModeSettings = mode;
    // Key mode counts as on before it is set, so that a signal arriving in
    // between still puts the terminal back.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    inKeyMode = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (tcsetattr(kInput, TCSANOW, &mode) != 0) {
        inKeyMode = 0;
        return false;
    }
    return true;
}

// ---- reading and decoding ----

// One byte of standard input within `timeoutMs` (-1: no limit): the byte,
// kNoByte when none came in time, kInputEnded at the end of input or when
// standard input cannot be read.
int ReadByte(int timeoutMs) {
    for (;;) {
        struct pollfd p = {kInput, POLLIN, 0};
        int ready = os.poll(&p, 1, timeoutMs);
        if (ready < 0) {
            if (errno != EINTR) return kInputEnded;
            if (timeoutMs < 0) continue;
            return kNoByte;
        }
        if (ready == 0) return kNoByte;
        if ((p.revents & POLLNVAL) != 0) return kInputEnded;
        unsigned char byte;
        ssize_t got = os.read(kInput, &byte, 1);
        if (got == 1) return byte;
        if (got == 0) return kInputEnded;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return kInputEnded;
        if (timeoutMs >= 0) return kNoByte;
    }
}

// A PC key: prefix byte and scan code; scan 0 = not a key we know.
struct PcKey {
    int prefix;
    int scan;
};
constexpr int kPrefixExt = 0xE0;
constexpr int kPrefixFn = 0;

constexpr PcKey kUp = {kPrefixExt, 0x48};
constexpr PcKey kDown = {kPrefixExt, 0x50};
constexpr PcKey kRight = {kPrefixExt, 0x4D};
constexpr PcKey kLeft = {kPrefixExt, 0x4B};
constexpr PcKey kHome = {kPrefixExt, 0x47};
constexpr PcKey kEnd = {kPrefixExt, 0x4F};
constexpr PcKey kPgUp = {kPrefixExt, 0x49};
constexpr PcKey kPgDn = {kPrefixExt, 0x51};
constexpr PcKey kIns = {kPrefixExt, 0x52};
constexpr PcKey kDel = {kPrefixExt, 0x53};
constexpr PcKey kNone = {0, 0};

// F1..F12.
PcKey FunctionKey(int n) {
    if (n >= 1 && n <= 10) return {kPrefixFn, 0x3A + n};
    if (n == 11 || n == 12) return {kPrefixFn, 0x85 + n - 11};
    return kNone;
}

// The key of a final letter: cursor keys, Home and End (CSI or SS3), and
// F1-F4 (SS3, or CSI with modifiers).
PcKey LetterKey(int c) {
    switch (c) {
        case 'A':
            return kUp;
        case 'B':
            return kDown;
        case 'C':
            return kRight;
        case 'D':
            return kLeft;
        case 'H':
            return kHome;
        case 'F':
            return kEnd;
        case 'P':
            return FunctionKey(1);
        case 'Q':
            return FunctionKey(2);
        case 'R':
            return FunctionKey(3);
        case 'S':
            return FunctionKey(4);
        default:
            return kNone;
    }
}

// The key of "ESC [ n ~" (vt220 style).
PcKey TildeKey(int n) {
    switch (n) {
        case 1:
        case 7:
            return kHome;
        case 2:
            return kIns;
        case 3:
            return kDel;
        case 4:
        case 8:
            return kEnd;
        case 5:
            return kPgUp;
        case 6:
            return kPgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return FunctionKey(n - 10);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return FunctionKey(n - 11);
        case 23:
        case 24:
            return FunctionKey(n - 12);
        default:
            return kNone;
    }
}

// The bytes of one escape sequence, as read so far.
struct Sequence {
    unsigned char bytes[kMaxSequence];
    int length = 0;
    // Reads the next byte of the sequence; false when none follows in time
    // (the end of input is remembered).
    bool Next() {
        if (length == kMaxSequence) return false;
        int b = ReadByte(kSequenceMs);
        if (b == kInputEnded) inputEnded = true;
        if (b < 0) return false;
        bytes[length++] = static_cast<unsigned char>(b);
        return true;
    }
    int Last() const { return bytes[length - 1]; }
};

// After "ESC [": parameters up to the final byte. Modifiers (";2" and the
// like) are dropped: a shifted arrow is an arrow.
PcKey ReadCsi(Sequence& seq) {
    if (!seq.Next()) return kNone;
    if (seq.Last() == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
        if (!seq.Next()) return kNone;
        int c = seq.Last();
        return c >= 'A' && c <= 'E' ? FunctionKey(c - 'A' + 1) : kNone;
    }
    // Parameter and intermediate bytes, then the final byte; the first
    // parameter is a number or the sequence is none of ours.
    int first = 0;
    bool inFirst = true;
    bool plain = true;
    while (seq.Last() >= 0x20 && seq.Last() <= 0x3F) {
        int c = seq.Last();
        if (c == ';')
            inFirst = false;
        else if (inFirst && c >= '0' && c <= '9' && first < 1000)
            first = first * 10 + (c - '0');
        else if (inFirst)
            plain = false;
        if (!seq.Next()) return kNone;
    }
    if (!plain) return kNone;
    int last = seq.Last();
    if (last == '~') return TildeKey(first);
    if (first > 1) return kNone;
    return LetterKey(last);
}

// After "ESC O": one letter.
PcKey ReadSs3(Sequence& seq) {
    if (!seq.Next()) return kNone;
    return LetterKey(seq.Last());
}

// Reads what follows an escape and queues the key it makes, or every byte
// as it came when it makes none.
void ReadEscape() {
    Sequence seq;
    seq.bytes[seq.length++] = kEscape;
    PcKey key = kNone;
    if (seq.Next()) {
        if (seq.Last() == '[')
            key = ReadCsi(seq);
        else if (seq.Last() == 'O')
            key = ReadSs3(seq);
    }
    if (key.scan != 0) {
        Enqueue(key.prefix);
        Enqueue(key.scan);
        return;
    }
    for (int i = 0; i < seq.length; ++i) Enqueue(seq.bytes[i]);
}

// Reads one key, waiting up to `timeoutMs` (-1: no limit), into the queue.
void FetchKey(int timeoutMs) {
    int b = ReadByte(timeoutMs);
    if (b == kNoByte) return;
    if (b == kInputEnded) {
        inputEnded = true;
        return;
    }
    if (b == kEscape) {
        ReadEscape();
        return;
    }
    Enqueue(b);
}

}  // namespace

void restore_terminal() {
    RestoreTerminal();
}

int kbhit() {
    if (KeyReady()) return 1;
    const bool keyMode = EnterKeyMode();
    FetchKey(kPollMs);
    if (keyMode) RestoreTerminal();
    return KeyReady() ? 1 : 0;
}

int getch() {
    if (!KeyReady()) {
        const bool keyMode = EnterKeyMode();
        while (!KeyReady()) FetchKey(-1);
        if (keyMode) RestoreTerminal();
    }
    if (queueCount > 0) return Dequeue();
    // The end is not kept: the next call looks at standard input again.
    inputEnded = false;
    return kKeyEndOfInput;
}

}  // namespace service
}  // namespace dos
