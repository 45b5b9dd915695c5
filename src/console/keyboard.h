// Keyboard: unechoed single keys with the PC's extended keys folded into one
// negative code, a 256-slot push-back ring served before the console, and a
// timed wait. Key codes: 1..255 ordinary, minus the scan code for an
// extended key, 0 for a timed-out wait.
#pragma once

#include <cstdint>

int16_t KeyGet();
int16_t KeyLast();
int16_t KeyNext();
// -1 ring already full (not stored), 1 stored into the last free slot, 0 stored.
int16_t KeyPush(int16_t key);
void KeyFlush();
int16_t KeyFlushGet();
int16_t KeyWait(int32_t seconds, int32_t hundredths);
