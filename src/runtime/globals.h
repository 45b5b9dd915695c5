// The run-time layer's shared globals. This unit depends on nothing, so that a
// unit that only reads or sets one of them need not include the one that acts
// on it.
#pragma once

#include <cstdint>

// Prefix of the run-time layer's messages ("Tornavel").
extern const char* ProgName;
// The program name and version ("Tornavel v0.10"); filled by MakeVersionText.
extern char VersionText[88];
// Above 0 the file error report adds detail; raised by each "-+" argument.
extern int16_t DebugLevel;
// Count of "v" option letters; read by nothing in this tool.
extern int16_t Verbose;
// Set by the "q" option letter: standard output leaves the channels.
extern int16_t Quiet;
// Exit code with which a file error report ends the program; 0 = report and go on.
extern int16_t FileErrExit;
// Exit code of the out-of-memory handler; 0 = let the allocation fail.
extern int16_t MemFailExit;
// What is being allocated, for the out-of-memory report; null = nothing.
extern const char* MemFailDesc;

// Sets the out-of-memory policy for the allocations made while it lives (an
// exit code, 0 to let them fail, and what is being allocated) and puts the
// previous policy back when it goes out of scope.
class MemFailPolicy {
  public:
    MemFailPolicy(int16_t exitCode, const char* desc)
        : savedExit_(MemFailExit), savedDesc_(MemFailDesc) {
        MemFailExit = exitCode;
        MemFailDesc = desc;
    }
    ~MemFailPolicy() {
        MemFailExit = savedExit_;
        MemFailDesc = savedDesc_;
    }
    MemFailPolicy(const MemFailPolicy&) = delete;
    MemFailPolicy& operator=(const MemFailPolicy&) = delete;

  private:
    int16_t savedExit_;
    const char* savedDesc_;
};
