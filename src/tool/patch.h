// The event file patch: sets the "@" event's start time in one event file.
#pragma once

#include <cstdint>

// 0 when the new time was written and the file closed, else the stage that
// failed: 1 open, 2 read, 3 header check, 4 seek, 5 write, 6 close. With
// DryRun set the file is opened and checked as for the change but nothing is
// written: 0 when it could be changed, else 1, 2, 3, 4 or 6. With
// KeepUnchanged set a file whose header already holds the new time is
// likewise only checked: 0, or the stage that failed.
int16_t PatchEventFile(const char* name);
