/*
 * Constant initializers give the shared run-time settings their values before constructors run.
 */
#include "runtime/globals.h"

const char* ProgName = "Tornavel";
// Empty makes MakeVersionText fill it.
char VersionText[88] = "";
int16_t DebugLevel = 0;
int16_t Verbose = 0;
int16_t Quiet = 0;
int16_t FileErrExit = 254;
int16_t MemFailExit = 255;
const char* MemFailDesc = nullptr;
