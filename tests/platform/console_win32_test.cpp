// The key services of the Win32 half on a console: which input records are
// keys and which bytes they give, the records that are dropped, and a timed
// wait that sleeps on the input handle instead of spinning. The console is
// the system's own calls replaced in the table dos::os by a queue of input
// records. Built for Windows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "platform/dos.h"
#include "support/os_guard.h"
#include "support/service_guard.h"

namespace {

// A handle value that no real handle has.
HANDLE const kConsole = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x7A7A0));

// The fake console: its queue of records, the time (the platform clock),
// and what the key services asked of it.
struct FakeConsole {
    static std::deque<INPUT_RECORD> queue;
    // Records that arrive during each wait, one batch per wait.
    static std::deque<std::vector<INPUT_RECORD>> arrivals;
    static int32_t now;
    static int waits;
    static int peeks;
    static int reads;
    static int sleeps;
    static DWORD longestWait;
    static bool failPeek;

    static HANDLE GetStdHandle(DWORD which) {
        return which == STD_INPUT_HANDLE ? kConsole : INVALID_HANDLE_VALUE;
    }
    static BOOL GetConsoleMode(HANDLE h, LPDWORD mode) {
        *mode = ENABLE_PROCESSED_INPUT;
        return h == kConsole;
    }
    // Signalled while a record is queued; otherwise the time passes and the
    // next batch of records, if any, arrives.
    static DWORD WaitForSingleObject(HANDLE, DWORD ms) {
        ++waits;
        if (ms > longestWait) longestWait = ms;
        if (!queue.empty()) return WAIT_OBJECT_0;
        now += static_cast<int32_t>(ms);
        if (arrivals.empty()) return WAIT_TIMEOUT;
        for (const INPUT_RECORD& r : arrivals.front()) queue.push_back(r);
        arrivals.pop_front();
        return queue.empty() ? WAIT_TIMEOUT : WAIT_OBJECT_0;
    }
    static BOOL PeekConsoleInputA(HANDLE, PINPUT_RECORD records, DWORD n, LPDWORD got) {
        ++peeks;
        if (failPeek) return FALSE;
        DWORD i = 0;
        for (; i < n && i < queue.size(); ++i) records[i] = queue[i];
        *got = i;
        return TRUE;
    }
    // Blocks (here: fails the test) when nothing is queued.
    static BOOL ReadConsoleInputA(HANDLE, PINPUT_RECORD records, DWORD n, LPDWORD got) {
        ++reads;
        if (queue.empty()) {
            ADD_FAILURE() << "a console read that would block";
            *got = 0;
            return FALSE;
        }
        DWORD i = 0;
        for (; i < n && !queue.empty(); ++i) {
            records[i] = queue.front();
            queue.pop_front();
        }
        *got = i;
        return TRUE;
    }
    static void Sleep(DWORD ms) {
        ++sleeps;
        now += static_cast<int32_t>(ms);
    }
    static int32_t Clock() { return now; }
};

std::deque<INPUT_RECORD> FakeConsole::queue;
std::deque<std::vector<INPUT_RECORD>> FakeConsole::arrivals;
int32_t FakeConsole::now = 0;
int FakeConsole::waits = 0;
int FakeConsole::peeks = 0;
int FakeConsole::reads = 0;
int FakeConsole::sleeps = 0;
DWORD FakeConsole::longestWait = 0;
bool FakeConsole::failPeek = false;

INPUT_RECORD Key(bool down, WORD vk, WORD scan, char ascii, DWORD state = 0, WORD repeat = 1) {
    INPUT_RECORD r = {};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = repeat;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.wVirtualScanCode = scan;
    r.Event.KeyEvent.uChar.AsciiChar = ascii;
    r.Event.KeyEvent.dwControlKeyState = state;
    return r;
}

INPUT_RECORD Event(WORD type) {
    INPUT_RECORD r = {};
    r.EventType = type;
    return r;
}

// Records that are no key: what the console queues around real key presses.
std::vector<INPUT_RECORD> Noise() {
    return {Key(false, VK_RETURN, 0x1C, '\r'),  // the Enter that started the program
            Event(FOCUS_EVENT),
            Event(MOUSE_EVENT),
            Event(WINDOW_BUFFER_SIZE_EVENT),
            Event(MENU_EVENT),
            Key(true, VK_SHIFT, 0x2A, 0, SHIFT_PRESSED),
            Key(true, VK_CAPITAL, 0x3A, 0),
            Key(true, VK_LWIN, 0x5B, 0, ENHANCED_KEY),
            Key(false, VK_SHIFT, 0x2A, 0)};
}

class Win32Console : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeConsole::queue.clear();
        FakeConsole::arrivals.clear();
        FakeConsole::now = 0;
        FakeConsole::waits = FakeConsole::peeks = FakeConsole::reads = FakeConsole::sleeps = 0;
        FakeConsole::longestWait = 0;
        FakeConsole::failPeek = false;
        dos::os.GetStdHandle = FakeConsole::GetStdHandle;
        dos::os.GetConsoleMode = FakeConsole::GetConsoleMode;
        dos::os.WaitForSingleObject = FakeConsole::WaitForSingleObject;
        dos::os.PeekConsoleInputA = FakeConsole::PeekConsoleInputA;
        dos::os.ReadConsoleInputA = FakeConsole::ReadConsoleInputA;
        dos::os.Sleep = FakeConsole::Sleep;
        dos::services.clock = FakeConsole::Clock;
    }
    void Queue(const std::vector<INPUT_RECORD>& records) {
        for (const INPUT_RECORD& r : records) FakeConsole::queue.push_back(r);
    }
    // Every byte the key services hand out while kbhit says a key waits.
    std::vector<int> Drain() {
        std::vector<int> bytes;
        while (dos::kbhit() && bytes.size() < 64) bytes.push_back(dos::getch());
        return bytes;
    }
    OsGuard osGuard;
    ServiceGuard sysGuard;
};

struct KeyCase {
    const char* what;
    std::vector<INPUT_RECORD> records;
    std::vector<int> bytes;
};

// Each row: the records queued, then the bytes kbhit and getch hand out.
// Noise in front of a key and between keys is passed over.
TEST_F(Win32Console, RecordsGiveTheBytesOfThePcKeyboard) {
    const KeyCase cases[] = {
        {"a letter", {Key(true, 'X', 0x2D, 'x'), Key(false, 'X', 0x2D, 'x')}, {'x'}},
        {"Enter", {Key(true, VK_RETURN, 0x1C, '\r'), Key(false, VK_RETURN, 0x1C, '\r')}, {'\r'}},
        {"a shifted letter",
         {Key(true, VK_SHIFT, 0x2A, 0, SHIFT_PRESSED), Key(true, 'X', 0x2D, 'X', SHIFT_PRESSED)},
         {'X'}},
        {"Ctrl-A", {Key(true, 'A', 0x1E, 1, LEFT_CTRL_PRESSED)}, {1}},
        {"a code-page character", {Key(true, 0, 0x1A, static_cast<char>(0x81))}, {0x81}},
        {"the cursor block's Up", {Key(true, VK_UP, 0x48, 0, ENHANCED_KEY)}, {0xE0, 0x48}},
        {"the number pad's Up", {Key(true, VK_UP, 0x48, 0)}, {0, 0x48}},
        {"Delete", {Key(true, VK_DELETE, 0x53, 0, ENHANCED_KEY)}, {0xE0, 0x53}},
        {"F1", {Key(true, VK_F1, 0x3B, 0)}, {0, 0x3B}},
        {"F10", {Key(true, VK_F10, 0x44, 0)}, {0, 0x44}},
        {"F11", {Key(true, VK_F11, 0x57, 0)}, {0, 0x85}},
        {"F12", {Key(true, VK_F12, 0x58, 0)}, {0, 0x86}},
        {"a repeated key", {Key(true, 'A', 0x1E, 'a', 0, 3)}, {'a', 'a', 'a'}},
        {"a repeated extended key",
         {Key(true, VK_LEFT, 0x4B, 0, ENHANCED_KEY, 2)},
         {0xE0, 0x4B, 0xE0, 0x4B}},
        {"noise around two keys",
         {Noise()[0], Noise()[1], Key(true, '1', 0x02, '1'), Noise()[2], Noise()[5],
          Key(true, VK_HOME, 0x47, 0, ENHANCED_KEY), Noise()[8]},
         {'1', 0xE0, 0x47}},
        {"a key-down not yet followed by its key-up", {Key(true, 'Q', 0x10, 'q')}, {'q'}},
        {"noise alone", Noise(), {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeConsole::queue.clear();
        Queue(c.records);
        EXPECT_EQ(Drain(), c.bytes);
        EXPECT_TRUE(FakeConsole::queue.empty()) << FakeConsole::queue.size() << " records left";
    }
}

// kbhit leaves a key queued for getch, and drops only what lies in front.
TEST_F(Win32Console, KbhitDropsTheRecordsInFrontOfAKeyAndLeavesTheKey) {
    Queue(Noise());
    Queue({Key(true, 'X', 0x2D, 'x'), Key(false, 'X', 0x2D, 'x')});
    EXPECT_EQ(dos::kbhit(), 1);
    ASSERT_EQ(FakeConsole::queue.size(), 2u);
    EXPECT_EQ(FakeConsole::queue.front().Event.KeyEvent.uChar.AsciiChar, 'x');
    EXPECT_EQ(dos::kbhit(), 1);
    EXPECT_EQ(FakeConsole::queue.size(), 2u);
    EXPECT_EQ(dos::getch(), 'x');
}

// The records that signal the input handle without being a key are read and
// dropped, so the next kbhit sleeps its hundredth of a second again.
TEST_F(Win32Console, KbhitWithoutAKeySleepsOnTheInputHandle) {
    Queue(Noise());
    EXPECT_EQ(dos::kbhit(), 0);
    EXPECT_TRUE(FakeConsole::queue.empty());
    const int32_t before = FakeConsole::now;
    EXPECT_EQ(dos::kbhit(), 0);
    EXPECT_EQ(FakeConsole::now - before, 10) << "the second call waits its full time";
    EXPECT_LE(FakeConsole::longestWait, 10u);
    EXPECT_EQ(FakeConsole::sleeps, 0);
}

// A console whose records cannot be read still does not spin a polling
// caller: kbhit pauses instead.
TEST_F(Win32Console, AConsoleThatCannotBePeekedStillPauses) {
    Queue(Noise());
    FakeConsole::failPeek = true;
    EXPECT_EQ(dos::kbhit(), 0);
    EXPECT_EQ(FakeConsole::sleeps, 1);
    EXPECT_EQ(FakeConsole::now, 10);
}

// A wait on the input handle that fails, or that ends with nothing queued,
// does not make a polling caller spin either.
TEST_F(Win32Console, AWaitThatFailsOrWakesForNothingStillPauses) {
    dos::os.WaitForSingleObject = [](HANDLE, DWORD) -> DWORD { return WAIT_FAILED; };
    EXPECT_EQ(dos::kbhit(), 0);
    EXPECT_EQ(FakeConsole::sleeps, 1);
    dos::os.WaitForSingleObject = [](HANDLE, DWORD) -> DWORD { return WAIT_OBJECT_0; };
    EXPECT_EQ(dos::kbhit(), 0);
    EXPECT_EQ(FakeConsole::sleeps, 2);
    Queue({Key(true, 'X', 0x2D, 'x')});
    EXPECT_EQ(dos::kbhit(), 1);
    EXPECT_EQ(FakeConsole::sleeps, 2);
    EXPECT_EQ(dos::getch(), 'x');
}

// A timed wait over a console that keeps signalling with records that are
// no key (focus, mouse, key-ups) lasts its time and sleeps through it: the
// console is asked about a hundred times a second, not in a loop. A key that
// comes in ends the wait in that hundredth of a second.
TEST_F(Win32Console, TimedWaitSleepsThroughNoiseAndEndsOnAKey) {
    for (int i = 0; i < 300; ++i)
        FakeConsole::arrivals.push_back(i % 3 == 0 ? Noise() : std::vector<INPUT_RECORD>{});
    EXPECT_EQ(KeyWait(2, 0), 0);
    EXPECT_GE(FakeConsole::now, 2000);
    EXPECT_LE(FakeConsole::waits, 2 * 200 + 2);
    EXPECT_LE(FakeConsole::peeks, 2 * 100 + 2);
    EXPECT_LE(FakeConsole::longestWait, 10u);

    FakeConsole::arrivals.clear();
    FakeConsole::now = 0;
    for (int i = 0; i < 50; ++i) FakeConsole::arrivals.push_back(Noise());
    FakeConsole::arrivals.push_back({Key(true, VK_F1, 0x3B, 0), Key(false, VK_F1, 0x3B, 0)});
    EXPECT_EQ(KeyWait(66, 0), -0x3B);
    EXPECT_EQ(FakeConsole::now, 51 * 10);
    EXPECT_TRUE(FakeConsole::queue.empty() ||
                FakeConsole::queue.front().Event.KeyEvent.bKeyDown == FALSE);
}

}  // namespace
