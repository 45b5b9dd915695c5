// A console and a clock that a test scripts through dos::services: the keyboard
// module and the pager run against them instead of a real terminal.
//
//     ScriptedConsole console;
//     ScriptedConsole::keys = {'a', 0xE0, 0x48};   // waiting at the console
//     ScriptedConsole::readings = {0, 500, 1000};  // the clock's next readings
//
// The table entries are put back when the object goes out of scope.
#pragma once

#include <cstdint>
#include <deque>

#include "support/service_guard.h"

struct ScriptedConsole {
    ScriptedConsole();
    ~ScriptedConsole();
    ScriptedConsole(const ScriptedConsole&) = delete;
    ScriptedConsole& operator=(const ScriptedConsole&) = delete;

    // Bytes waiting at the console: kbhit reports them, getch takes them.
    static std::deque<int> keys;
    // Bytes typed only once a read waits: getch takes them when `keys` is
    // empty, kbhit never reports them.
    static std::deque<int> later;
    // The console is at the end of its input: kbhit always reports a key and
    // getch gives 0x1A once the bytes are used up.
    static bool endOfInput;
    // What isatty answers for every handle.
    static int terminal;

    // The clock: the next readings in order; when they are used up, `now`,
    // which then rises by `step` (1 unless set) with each reading, so an
    // unscripted wait still ends.
    static std::deque<int32_t> readings;
    static int32_t now;
    static int32_t step;

    static int kbhitCalls;
    static int getchCalls;
    static int clockCalls;

  private:
    ServiceGuard guard_;
};
