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
    // 1 once a write to this channel has failed in a way that every later
    // write would repeat (broken pipe, file-size limit, full disk): it is
    // reported once and then left out.
    int16_t leftOut;
};

// The format buffer starts at kOutBufferSize characters and grows as a
// message needs, up to kOutTextLimit characters: the most that one Write
// takes. A longer message is cut there and ends with its line end.
constexpr int kOutBufferSize = 2048;
constexpr int kOutTextLimit = 65535;

extern OutNode* OutList;
extern char* OutBuffer;  // OutBufferSize characters (and a terminator)
extern int OutBufferSize;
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
