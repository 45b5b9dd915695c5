// The output channels: a list of files, the most recently added first. A
// message is formatted once and written to every active channel; the two
// console objects count as one channel, so the screen shows it once.
#include "console/out.h"

#include <cerrno>
#include <cstdarg>

#include "file/moFile.h"

OutNode* OutList = nullptr;
char* OutBuffer = nullptr;
int16_t OutMuteStdout = 0;
uint32_t OutDebugMask = 0;

namespace {

// A channel write in progress. A write that fails reports itself through
// these same channels from inside the write. That report is written to every
// channel but the failing one (which would fail and report again without
// end), from a buffer of its own (OutBuffer still holds the message that the
// outer walk goes on writing to the channels after the failing one). A
// channel that fails again while the report is written to it is not reported
// once more: messages printed inside a write of a report are dropped, so a
// failing channel costs one report per failed write of a message and no more.
// The frames live on the stack of the walks and form a chain from the
// innermost write outwards.
struct WriteFrame {
    const moFile* file;
    const WriteFrame* outer;
};
const WriteFrame* writing = nullptr;

bool InProgress(const moFile* file) {
    for (const WriteFrame* frame = writing; frame != nullptr; frame = frame->outer)
        if (frame->file == file) return true;
    return false;
}

OutNode* FindNode(const moFile* file) {
    OutNode* node = OutList;
    while (node != nullptr && node->file != file) node = node->next;
    return node;
}

void FreeBuffer() {
    delete[] OutBuffer;
    OutBuffer = nullptr;
}

// Formats into `buf` (kOutBufferSize + 1 bytes): the number of bytes to
// write, the text cut after its kOutBufferSize-th character when longer.
uint16_t Format(char* buf, const char* fmt, va_list args) {
    int n = dos::vsnprintf(buf, kOutBufferSize, fmt, args);
    if (n < 0 || n > kOutBufferSize) n = kOutBufferSize;
    return static_cast<uint16_t>(n);
}

// A console whose pipe has lost its reader takes nothing more: every later
// write would fail and be reported again. Its first failure has been
// reported through the other channels; from then on it is left out, as a
// console switched off is, so that a console further on still gets the
// message.
bool brokenPipe[2] = {false, false};  // moStdout, moStderr

bool& BrokenPipe(const moFile* console) {
    return brokenPipe[console == &moStderr ? 1 : 0];
}

void WriteChannels(char* text, uint16_t len) {
    bool consoleDone = false;
    for (OutNode* node = OutList; node != nullptr; node = node->next) {
        moFile* file = node->file;
        if (node->active == 0 || file == nullptr) continue;
        bool console = IsConsole(file);
        if (console && (consoleDone || BrokenPipe(file))) continue;
        if (file == &moStdout && OutMuteStdout != 0) continue;
        if (InProgress(file)) continue;
        WriteFrame frame{file, writing};
        writing = &frame;
        int n = file->Write(text, len);
        writing = frame.outer;
        if (console) {
            if (n < 0 && file->errNo == EPIPE) BrokenPipe(file) = true;
            consoleDone = true;
        }
    }
}

// A message printed from inside a channel write: the report of the failing
// channel.
void PrintNested(const char* fmt, va_list args) {
    char text[kOutBufferSize + 1];
    uint16_t len = Format(text, fmt, args);
    WriteChannels(text, len);
}

}  // namespace

void OutAdd(moFile* file) {
    OutNode* node = new OutNode;
    node->file = file;
    node->active = 1;
    if (OutList != nullptr) OutList->back = &node->next;
    node->back = &OutList;
    node->next = OutList;
    OutList = node;
}

int16_t OutRemove(moFile* file) {
    OutNode* node = FindNode(file);
    if (node == nullptr) return 0;
    *node->back = node->next;
    if (node->next != nullptr) node->next->back = node->back;
    delete node;
    if (OutList == nullptr && OutBuffer != nullptr) FreeBuffer();
    return 1;
}

int16_t OutSwitch(moFile* file, int16_t active) {
    OutNode* node = FindNode(file);
    if (node == nullptr) return 0;
    int16_t previous = node->active;
    node->active = active;
    return previous;
}

void OutClear() {
    while (OutList != nullptr) {
        OutNode* next = OutList->next;
        delete OutList;
        OutList = next;
    }
    if (OutBuffer != nullptr) FreeBuffer();
}

void OutPrintV(const char* fmt, va_list args) {
    if (OutList == nullptr) return;
    if (writing != nullptr) {
        if (writing->outer == nullptr) PrintNested(fmt, args);
        return;
    }
    if (OutBuffer == nullptr) OutBuffer = new char[kOutBufferSize + 1];
    uint16_t len = Format(OutBuffer, fmt, args);
    WriteChannels(OutBuffer, len);
}

void OutPrint(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    OutPrintV(fmt, args);
    va_end(args);
}

int OutErrorV(const char* fmt, va_list args) {
    moStdout.Commit();
    OutAdd(&moStderr);
    OutPrintV(fmt, args);
    OutRemove(&moStderr);
    return moStderr.Commit();
}

int OutError(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int r = OutErrorV(fmt, args);
    va_end(args);
    return r;
}

void OutDebug(uint32_t mask, const char* fmt, ...) {
    if ((mask & OutDebugMask) == 0) return;
    va_list args;
    va_start(args, fmt);
    OutPrintV(fmt, args);
    va_end(args);
}

void OutPrint2(int16_t, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    OutPrintV(fmt, args);
    va_end(args);
}

int OutError2(int16_t, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int r = OutErrorV(fmt, args);
    va_end(args);
    return r;
}

void OutPrintV2(int16_t, const char* fmt, va_list args) {
    OutPrintV(fmt, args);
}

int OutErrorV2(int16_t, const char* fmt, va_list args) {
    return OutErrorV(fmt, args);
}
