// The output channels: one list of files through which every work message is
// formatted once and written to each active channel. The two console objects
// count as one channel, so the screen shows each message once while a log
// file receives all of them.
#pragma once

#include <cstdarg>
#include <cstdint>

class moFile;

struct OutNode {
    OutNode** back;  // the link that points at this node
    OutNode* next;
    moFile* file;  // not owned
    int16_t active;
};

constexpr int kOutBufferSize = 2048;

extern OutNode* OutList;
extern char* OutBuffer;  // kOutBufferSize characters (and a terminator)
extern int16_t OutMuteStdout;
extern uint32_t OutDebugMask;

// The console objects on the standard output and standard error handles.
extern moFile moStdout;
extern moFile moStderr;

// True for the two console objects, which count as one channel and are never
// closed or deleted with the other files.
inline bool IsConsole(const moFile* file) {
    return file == &moStdout || file == &moStderr;
}

void OutAdd(moFile* file);
int16_t OutRemove(moFile* file);
int16_t OutSwitch(moFile* file, int16_t active);
void OutClear();

void OutPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void OutPrintV(const char* fmt, va_list args);
int OutError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int OutErrorV(const char* fmt, va_list args);
void OutDebug(uint32_t mask, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Entry points with one leading argument that they do not use.
void OutPrint2(int16_t unused, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int OutError2(int16_t unused, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void OutPrintV2(int16_t unused, const char* fmt, va_list args);
int OutErrorV2(int16_t unused, const char* fmt, va_list args);
