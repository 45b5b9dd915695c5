/*
 * Puts plain functions into dos::services that answer kbhit, getch, clock and isatty from scripted
 * data. These functions receive no object, so the script and the call counters are static and
 * shared by every instance. The constructor clears them, which is why a test fills its script
 * after it has made the object. kbhit looks at `keys` alone while getch goes on to `later`, so a
 * key can be invisible to polling and still end a blocking read.
 */
#include "support/scripted_console.h"

#include <gtest/gtest.h>

std::deque<int> ScriptedConsole::keys;
std::deque<int> ScriptedConsole::later;
bool ScriptedConsole::endOfInput = false;
int ScriptedConsole::terminal = 0;
std::deque<int32_t> ScriptedConsole::readings;
int32_t ScriptedConsole::now = 0;
int32_t ScriptedConsole::step = 1;
int ScriptedConsole::kbhitCalls = 0;
int ScriptedConsole::getchCalls = 0;
int ScriptedConsole::clockCalls = 0;

namespace {

int ScriptedKbhit() {
    ++ScriptedConsole::kbhitCalls;
    return !ScriptedConsole::keys.empty() || ScriptedConsole::endOfInput;
}

// The queue must not be empty: front() on an empty deque is undefined, so ScriptedGetch tests each
// queue first.
int TakeFront(std::deque<int>& queue) {
    int byte = queue.front();
    queue.pop_front();
    return byte;
}

int ScriptedGetch() {
    ++ScriptedConsole::getchCalls;
    if (!ScriptedConsole::keys.empty()) return TakeFront(ScriptedConsole::keys);
    if (!ScriptedConsole::later.empty()) return TakeFront(ScriptedConsole::later);
    // A real getch would block here; failing the test and returning 0x1A lets the run end instead.
    if (!ScriptedConsole::endOfInput) ADD_FAILURE() << "getch would wait for ever: no key scripted";
    return 0x1A;
}

int32_t ScriptedClock() {
    ++ScriptedConsole::clockCalls;
    if (!ScriptedConsole::readings.empty()) {
        int32_t reading = ScriptedConsole::readings.front();
        ScriptedConsole::readings.pop_front();
        return reading;
    }
    int32_t reading = ScriptedConsole::now;
    // The step is added after the reading is taken: with `now` 0 and `step` 1000 the calls give 0,
    // 1000, 2000.
    ScriptedConsole::now += ScriptedConsole::step;
    return reading;
}

int ScriptedIsatty(int) {
    return ScriptedConsole::terminal;
}

}  // namespace

ScriptedConsole::ScriptedConsole() {
    keys.clear();
    later.clear();
    endOfInput = false;
    terminal = 0;
    readings.clear();
    now = 0;
    step = 1;
    kbhitCalls = getchCalls = clockCalls = 0;
    // guard_ is built before this body runs, so it has already saved the entries replaced here.
    dos::services.kbhit = ScriptedKbhit;
    dos::services.getch = ScriptedGetch;
    dos::services.clock = ScriptedClock;
    dos::services.isatty = ScriptedIsatty;
}

ScriptedConsole::~ScriptedConsole() = default;
