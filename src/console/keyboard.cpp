// Keyboard: single keys read without echo, the PC's two-byte extended keys
// folded into one negative code, a push-back ring served before the console,
// and a timed wait on the platform clock.
#include "console/keyboard.h"

#include "platform/dos.h"

namespace {

constexpr int kRingSize = 256;

// Push-back ring. The positions wrap from the last slot to the first. Equal
// positions mean empty while `room` is 1 and full while it is 0, so all 256
// slots are usable.
int16_t ring[kRingSize];
uint16_t writePos = 0;
uint16_t readPos = 0;
int16_t room = 1;

int16_t lastKey = 0;
int16_t nextKey = 0;

uint16_t Advance(uint16_t pos) {
    return static_cast<uint16_t>((pos + 1) % kRingSize);
}

bool RingEmpty() {
    return writePos == readPos && room == 1;
}

// One key from the console: a byte, or minus the scan code that follows a
// prefix byte of 0 or 0xE0.
int16_t ConsoleKey() {
    int16_t key = static_cast<int16_t>(dos::getch() & 0xFF);
    if (key == 0 || key == 0xE0) key = static_cast<int16_t>(-(dos::getch() & 0xFF));
    return key;
}

// The oldest ring key; the next key becomes the one waiting after it.
int16_t RingKey() {
    int16_t key = ring[readPos];
    readPos = Advance(readPos);
    nextKey = readPos == writePos ? int16_t{0} : ring[readPos];
    room = 1;
    return key;
}

// Signed 32-bit sum that wraps instead of overflowing.
int32_t Add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

int16_t KeyGet() {
    lastKey = RingEmpty() ? ConsoleKey() : RingKey();
    return lastKey;
}

int16_t KeyLast() {
    return lastKey;
}

int16_t KeyNext() {
    return nextKey;
}

int16_t KeyPush(int16_t key) {
    if (room == 0) return -1;
    ring[writePos] = key;
    writePos = Advance(writePos);
    if (writePos != readPos) return 0;
    room = 0;
    return 1;
}

void KeyFlush() {
    writePos = 0;
    readPos = 0;
    room = 1;
    nextKey = 0;
    // Discard what the console holds. The end-of-input byte stops the loop:
    // a console at the end of its input reports a key for ever.
    while (dos::kbhit()) {
        if ((dos::getch() & 0xFF) == dos::kKeyEndOfInput) break;
    }
}

int16_t KeyFlushGet() {
    KeyFlush();
    return KeyGet();
}

int16_t KeyWait(int32_t seconds, int32_t hundredths) {
    const uint32_t units =
        static_cast<uint32_t>(seconds) * 100u + static_cast<uint32_t>(hundredths);
    const int32_t duration = static_cast<int32_t>(units * 10u);
    const int32_t start = dos::clock();
    const int32_t deadline = Add32(start, duration);
    for (;;) {
        int32_t now = dos::clock();
        // A reading below the start means the clock was reset: count on from
        // the start reading, so the wait still lasts its full duration.
        if (now < start) now = Add32(now, start);
        if (now >= deadline) return 0;
        if (!RingEmpty() || dos::kbhit()) return KeyGet();
    }
}
