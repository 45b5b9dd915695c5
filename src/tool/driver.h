// The run driver: from the command line to the exit code.
#pragma once

#include <cstdint>

// Non-zero: show the help screen and change nothing.
extern int16_t ShowUsage;
// The start time written into every event file.
extern uint8_t NewHour;
extern uint8_t NewMinute;
// Non-zero (the "n" option letter): a dry run, which checks every event file
// and says what it would change, but writes nothing.
extern int16_t DryRun;
// Non-zero (the "s" option letter, which implies "q"): a silent run, which
// leaves the banner, the elapsed-time line and the closing empty line off
// the consoles, so that a run that succeeds prints nothing. The log gets
// all of it as usual.
extern int16_t Silent;
// Non-zero (the "u" option letter): an event file that already holds the
// new time is opened and checked as for the change, but not written.
extern int16_t KeepUnchanged;
// Seconds to wait for an event file that another program holds (the "w"
// option letter with its number); 0: no wait.
extern uint16_t WaitSeconds;

// Start-up steps: the handler, the banner (unless Silent), the "-+" pre-scan, time zone and seed.
void InitRun(int argc, char** argv);
// The whole run; returns the exit code.
int RunDriver(int argc, char** argv);
