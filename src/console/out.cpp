// The output channels: a list of files, the most recently added first. A
// message is formatted once and written to every active channel; the two
// console objects count as one channel, so the screen shows it once.
#include "console/out.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "file/moFile.h"

OutNode* OutList = nullptr;
char* OutBuffer = nullptr;
int OutBufferSize = 0;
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

// The buffer of the report printed from inside a channel write.
char* nestedBuffer = nullptr;
int nestedSize = 0;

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
    OutBufferSize = 0;
    delete[] nestedBuffer;
    nestedBuffer = nullptr;
    nestedSize = 0;
}

// Makes `buf` hold `size` characters and a terminator.
void Resize(char*& buf, int& bufSize, int size) {
    delete[] buf;
    buf = new char[static_cast<size_t>(size) + 1];
    bufSize = size;
}

int Bigger(int size) {
    return size >= kOutTextLimit / 2 ? kOutTextLimit : 2 * size;
}

// Formats into `buf`, which grows as the text needs up to kOutTextLimit
// characters: the number of bytes to write. A text longer than that is cut
// there and ends with a line end, so that it cannot run into the next line.
// A formatter that fails outright leaves what it stored.
inline uint16_t Format(char*& buf, int& bufSize, const char* fmt, va_list args) {
    if (buf == nullptr) Resize(buf, bufSize, kOutBufferSize);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        int n = dos::vsnprintf(buf, static_cast<size_t>(bufSize), fmt, copy);
        va_end(copy);
        if (n >= 0) return static_cast<uint16_t>(n);
        size_t held = std::strlen(buf);
        if (held < static_cast<size_t>(bufSize)) return static_cast<uint16_t>(held);
        if (bufSize >= kOutTextLimit) break;
        Resize(buf, bufSize, Bigger(bufSize));
    }
    buf[kOutTextLimit - 1] = '\n';
    return static_cast<uint16_t>(kOutTextLimit);
}

// A channel whose write failed with an error that every later write would
// repeat (the reader of its pipe has gone, the file-size limit or a full
// disk) takes nothing more: its first failure has been reported through the
// other channels; from then on it is left out, as a channel switched off is,
// so that a console further on still gets the message. A failure inside the
// write of a report is not reported itself, so it does not count: the
// channel's own message comes to it again, and that failure is reported.
bool KeepsFailing(int err) {
    return err == EPIPE || err == EFBIG || err == ENOSPC;
}

// The consoles' state outlives their nodes: the error console is added and
// removed around every error message.
bool consoleLeftOut[2] = {false, false};  // moStdout, moStderr

bool& ConsoleLeftOut(const moFile* console) {
    return consoleLeftOut[console == &moStderr ? 1 : 0];
}

bool LeftOut(const OutNode* node) {
    return IsConsole(node->file) ? ConsoleLeftOut(node->file) : node->leftOut != 0;
}

void LeaveOut(const moFile* file) {
    if (IsConsole(file)) {
        ConsoleLeftOut(file) = true;
        return;
    }
    for (OutNode* node = OutList; node != nullptr; node = node->next)
        if (node->file == file) node->leftOut = 1;
}

inline void WriteChannels(char* text, uint16_t len) {
    bool consoleDone = false;
    for (OutNode* node = OutList; node != nullptr; node = node->next) {
        moFile* file = node->file;
        if (node->active == 0 || file == nullptr || LeftOut(node)) continue;
        bool console = IsConsole(file);
        if (console && consoleDone) continue;
        if (file == &moStdout && OutMuteStdout != 0) continue;
        if (InProgress(file)) continue;
        WriteFrame frame{file, writing};
        writing = &frame;
        int n = file->Write(text, len);
        writing = frame.outer;
        if (n != len && writing == nullptr && KeepsFailing(file->errNo)) LeaveOut(file);
        if (console) consoleDone = true;
    }
}

// A message printed from inside a channel write: the report of the failing
// channel.
void PrintNested(const char* fmt, va_list args) {
    uint16_t len = Format(nestedBuffer, nestedSize, fmt, args);
    WriteChannels(nestedBuffer, len);
}

}  // namespace

void OutAdd(moFile* file) {
    OutNode* node = new OutNode;
    node->file = file;
    node->active = 1;
    node->leftOut = 0;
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
    if (OutList == nullptr) FreeBuffer();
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
    FreeBuffer();
}

void OutPrintV(const char* fmt, va_list args) {
    if (OutList == nullptr) return;
    if (writing != nullptr) {
        if (writing->outer == nullptr) PrintNested(fmt, args);
        return;
    }
    uint16_t len = Format(OutBuffer, OutBufferSize, fmt, args);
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
