// The keyboard module against a scripted console and clock.
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/scripted_console.h"

namespace {

class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KeyFlush();  // an empty ring, whatever ran before
        ScriptedConsole::kbhitCalls = 0;
    }
    ScriptedConsole console;
};

TEST_F(KeyboardTest, ConsoleKeysFoldBothPrefixesIntoMinusTheScanCode) {
    ScriptedConsole::keys = {'a', 0x00, 0x3B, 0xE0, 0x48, 0xFF, 0xE0, 0xE0, 0x00, 0x00};
    const std::vector<int16_t> expected = {'a', -0x3B, -0x48, 0xFF, -0xE0, 0};
    for (int16_t key : expected) {
        EXPECT_EQ(KeyGet(), key);
        EXPECT_EQ(KeyLast(), key);
        EXPECT_EQ(KeyNext(), 0);  // a console read leaves the next key alone
    }
    EXPECT_TRUE(ScriptedConsole::keys.empty());
}

TEST_F(KeyboardTest, PushedKeysComeBackInOrderBeforeTheConsole) {
    ScriptedConsole::keys = {'z'};
    for (int16_t key : {1, -72, 300}) EXPECT_EQ(KeyPush(key), 0);
    EXPECT_EQ(KeyGet(), 1);
    EXPECT_EQ(KeyGet(), -72);
    EXPECT_EQ(KeyGet(), 300);
    EXPECT_EQ(ScriptedConsole::getchCalls, 0);
    EXPECT_EQ(KeyGet(), 'z');
}

TEST_F(KeyboardTest, AllSlotsAreUsableAndAFullRingRefuses) {
    for (int i = 0; i < 255; ++i) ASSERT_EQ(KeyPush(static_cast<int16_t>(i + 1)), 0) << i;
    EXPECT_EQ(KeyPush(256), 1);   // the 256th push fills the last slot
    EXPECT_EQ(KeyPush(999), -1);  // the 257th is refused
    EXPECT_EQ(KeyGet(), 1);
    EXPECT_EQ(KeyPush(257), 1);  // room for exactly one more
    EXPECT_EQ(KeyPush(998), -1);
    for (int i = 2; i <= 257; ++i) ASSERT_EQ(KeyGet(), i);
    EXPECT_EQ(ScriptedConsole::getchCalls, 0);
    EXPECT_EQ(KeyPush(5), 0);  // empty again, after wrapping round
    EXPECT_EQ(KeyGet(), 5);
}

TEST_F(KeyboardTest, NextKeyIsTheOneLeftInTheRingAfterARingRead) {
    KeyPush(10);
    KeyPush(20);
    KeyPush(30);
    EXPECT_EQ(KeyGet(), 10);
    EXPECT_EQ(KeyNext(), 20);
    EXPECT_EQ(KeyGet(), 20);
    EXPECT_EQ(KeyNext(), 30);  // the second-to-last taken: the last one waits
    EXPECT_EQ(KeyGet(), 30);
    EXPECT_EQ(KeyNext(), 0);  // the last taken
    KeyPush(40);
    EXPECT_EQ(KeyNext(), 0);  // not a live look into the ring
}

TEST_F(KeyboardTest, NextKeyAfterReadingFromAFullRing) {
    for (int i = 1; i <= 256; ++i) KeyPush(static_cast<int16_t>(i));
    EXPECT_EQ(KeyGet(), 1);
    EXPECT_EQ(KeyNext(), 2);
}

TEST_F(KeyboardTest, FlushEmptiesRingAndConsoleButKeepsTheLastKey) {
    KeyPush(7);
    KeyPush(8);
    EXPECT_EQ(KeyGet(), 7);
    ASSERT_EQ(KeyNext(), 8);
    ScriptedConsole::keys = {'a', 0xE0, 0x48};
    KeyFlush();
    EXPECT_EQ(KeyLast(), 7);
    EXPECT_EQ(KeyNext(), 0);
    EXPECT_TRUE(ScriptedConsole::keys.empty());
    ScriptedConsole::later = {'n'};
    EXPECT_EQ(KeyGet(), 'n');  // neither 8 nor 'a'
    EXPECT_EQ(KeyPush(1), 0);  // the ring has all its room again
}

TEST_F(KeyboardTest, FlushGetWaitsForAKeyPressedAfterTheCall) {
    KeyPush(3);
    ScriptedConsole::keys = {'o', 'l', 'd'};
    ScriptedConsole::later = {'k'};
    EXPECT_EQ(KeyFlushGet(), 'k');
    EXPECT_EQ(KeyLast(), 'k');
}

TEST_F(KeyboardTest, FlushEndsAtTheEndOfInput) {
    // A console at the end of its input reports a key for ever.
    ScriptedConsole::keys = {'x', 'y'};
    ScriptedConsole::endOfInput = true;
    KeyFlush();
    EXPECT_EQ(ScriptedConsole::getchCalls, 3);  // x, y and the end-of-input byte
    EXPECT_EQ(KeyFlushGet(), 0x1A);
}

TEST_F(KeyboardTest, WaitReturnsAConsoleKeyAtOnce) {
    ScriptedConsole::keys = {0x00, 0x44};
    EXPECT_EQ(KeyWait(66, 0), -0x44);
    EXPECT_EQ(ScriptedConsole::clockCalls, 2);  // the start and one pass
}

TEST_F(KeyboardTest, WaitReturnsAKeyThatComesBeforeTheDeadline) {
    ScriptedConsole::step = 100;  // start 0, deadline 1000
    static int calls;
    calls = 0;
    dos::services.kbhit = [] { return ++calls >= 6 ? 1 : 0; };  // a key from the sixth look on
    ScriptedConsole::later = {'q'};
    EXPECT_EQ(KeyWait(1, 0), 'q');
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(ScriptedConsole::clockCalls, 7);
}

TEST_F(KeyboardTest, WaitRunsOutAfterTheWholeDuration) {
    ScriptedConsole::readings = {1000, 1000, 7000, 66999, 67000, 67001};
    EXPECT_EQ(KeyWait(66, 0), 0);
    EXPECT_EQ(ScriptedConsole::clockCalls, 5);
    EXPECT_EQ(ScriptedConsole::kbhitCalls, 3);  // 1000, 7000 and 66999
    EXPECT_EQ(ScriptedConsole::getchCalls, 0);
}

TEST_F(KeyboardTest, HundredthsCountTenMilliseconds) {
    ScriptedConsole::readings = {0, 249, 250};
    EXPECT_EQ(KeyWait(0, 25), 0);
    EXPECT_EQ(ScriptedConsole::kbhitCalls, 1);
}

TEST_F(KeyboardTest, NoTimeLeftMeansNoLookAtTheKeyboard) {
    ScriptedConsole::keys = {'k'};
    KeyPush(5);
    for (auto [seconds, hundredths] : {std::pair<int32_t, int32_t>{0, 0}, {0, -1}, {-3, 50}}) {
        EXPECT_EQ(KeyWait(seconds, hundredths), 0) << seconds << "," << hundredths;
    }
    EXPECT_EQ(ScriptedConsole::kbhitCalls, 0);
    EXPECT_EQ(ScriptedConsole::getchCalls, 0);
    EXPECT_EQ(ScriptedConsole::keys.size(), 1u);  // the key stays waiting
    EXPECT_EQ(KeyGet(), 5);                       // and so does the ring's
}

TEST_F(KeyboardTest, WaitServesTheRingFirstAlsoWhenFull) {
    for (int i = 1; i <= 256; ++i) KeyPush(static_cast<int16_t>(-i));
    ScriptedConsole::keys = {'c'};
    EXPECT_EQ(KeyWait(66, 0), -1);
    EXPECT_EQ(ScriptedConsole::getchCalls, 0);
    EXPECT_EQ(KeyNext(), -2);
}

TEST_F(KeyboardTest, AClockThatGoesBackDoesNotEndTheWaitEarly) {
    // Start 5000, one second: the deadline is 6000. After the reset to 10
    // the start reading is added, so the wait ends when the clock, counted
    // from its reset, has reached the full second.
    ScriptedConsole::readings = {5000, 5500, 10, 999, 1000};
    EXPECT_EQ(KeyWait(1, 0), 0);
    EXPECT_EQ(ScriptedConsole::clockCalls, 5);
    EXPECT_EQ(ScriptedConsole::kbhitCalls, 3);  // 5500, 10 and 999
}

}  // namespace
