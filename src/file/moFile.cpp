// moFile: construction and destruction, the file table moFT, the basic
// operations on the handle (Open, Seek, Read, Write, Flush, Commit, Close),
// the uniform error report and the program's closing exit routine.
#include "file/moFile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/out.h"
#include "console/shown.h"

moFTEntry moFT[kMoFTSize];
char ErrDetail[256];
int16_t FileLocking = 0;

namespace {

constexpr uint16_t kAppendBit = dos::kOpenAppend;

constexpr int16_t kExitNoBuffer = 252;
constexpr int16_t kExitTableFull = 253;
constexpr int16_t kExitCloseFailed = 254;

// The name printed for an object; an unnamed object prints an empty one.
const char* NameOf(const char* full) {
    return full ? full : "";
}

// Printed when memory or the table has run out: the name is written
// without taking memory.
void PrintCreationFailure(const moFile& file) {
    dos::fputs("  (while creating object for file \"", stderr);
    PutShown(MessageName(file), stderr);
    dos::fputs("\")\n", stderr);
}

// What a console's report calls it: it has no name of its own.
const char* ConsoleName(const moFile* console) {
    return console == &moStdout ? "standard output" : "standard error";
}

// State of the closing walk over moFT. A report raised while the walk runs
// (a failing Close, or a failing write of pending output, with FileErrExit
// set) enters CloseAllAndExit again; that entry must not start the walk anew
// over the same object, or it would never end. The same holds for the
// out-of-memory handler, entered when the report of a failing Close cannot
// have the memory it needs.
bool walking = false;          // a CloseAll walk is running
int walkAt = -1;               // the entry the innermost walk is working on
bool walkCloseFailed = false;  // a Close failed during the walk
int16_t exitChosen = 0;        // the code of the CloseAllAndExit that started the walk

// Notes a Close of `file` that failed while the walk is working on it. It is
// noted before the failure is reported, because the report may end the
// program from inside (a re-entered exit routine), and that exit must know
// that a file could not be closed.
void NoteFailedClose(const moFile* file) {
    if (walking && walkAt >= 0 && walkAt < kMoFTSize && moFT[walkAt].file == file)
        walkCloseFailed = true;
}

// Closes and deletes every live object from entry `start` on, stopping at
// the first entry never used. 254 when a Close failed, else 0.
int16_t CloseEntries(int start) {
    int16_t result = 0;
    for (int i = start; i < kMoFTSize && moFT[i].use != kMoFTNeverUsed; ++i) {
        walkAt = i;
        if (moFT[i].use != kMoFTInUse) continue;
        moFile* file = moFT[i].file;
        if (file == nullptr) {
            dos::fprintf(stderr, "%s: moFT.use without pointer (entry: %d)\n", ProgName, i);
            continue;
        }
        if (IsConsole(file)) continue;
        // A Close whose system close fails has noted it already, before its
        // report (NoteFailedClose).
        if (file->IsOpen() && file->Close() == -1) {
            result = kExitCloseFailed;
            walkCloseFailed = true;
        }
        delete file;
    }
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

moFile::moFile(FILE* stream, int size) : moPath() {
    Construct(size);
    handle = static_cast<int16_t>(dos::fileno(stream));
}

moFile::moFile(const moPath& path, int size) : moPath(path) {
    Construct(size);
}

moFile::moFile() : moPath() {
    Construct(512);
}

moFile::moFile(const char* text, int size) : moPath(text, kMoPathAsNamed) {
    Construct(size);
}

moFile::moFile(const char* dir, const char* name, int size) : moPath(dir, name) {
    Construct(size);
}

moFile::moFile(const char* dir, const char* name, const char* tail, int size)
    : moPath(dir, name, tail) {
    Construct(size);
}

void moFile::Construct(int size) {
    readTable = nullptr;
    writeTable = nullptr;
    uniBuf = nullptr;
    bufSize = static_cast<uint16_t>(size);
    if (bufSize == 0) bufSize = 1;
    uniBufSize = 0;
    ftIndex = 0;
    andMask = 0;
    unicode = 0;
    uniCarry = -1;

    if (static_cast<size_t>(bufSize) + 1 <= sizeof ownBuffer_) {
        buffer = ownBuffer_;
    } else {
        // A larger buffer is the one allocation whose failure the object
        // handles itself: the out-of-memory handler reports it and lets it
        // fail.
        MemFailPolicy policy(0, "while creating file buffer");
        buffer = static_cast<unsigned char*>(dos::alloc(static_cast<size_t>(bufSize) + 1));
        if (buffer == nullptr) {
            PrintCreationFailure(*this);
            CloseAllAndExit(kExitNoBuffer);
        }
    }

    Reset(0);

    int i = 0;
    while (i < kMoFTSize && moFT[i].use == kMoFTInUse) ++i;
    if (i == kMoFTSize) {
        dos::fprintf(stderr, "%s: error: too many moFile objects for moFT\n", ProgName);
        PrintCreationFailure(*this);
        ReleaseBuffer();
        CloseAllAndExit(kExitTableFull);
    }
    moFT[i].use = kMoFTInUse;
    moFT[i].file = this;
    ftIndex = static_cast<int16_t>(i);
}

moFile::~moFile() {
    while (OutRemove(this)) {
    }
    // A handle whose close failed is still the object's, and it goes with
    // the object: one more close, without a second report.
    if (opened != 0 && Close() == -1 && handle != -1) dos::close(handle);
    if (ftIndex >= 0 && ftIndex < kMoFTSize && moFT[ftIndex].file == this) {
        moFT[ftIndex].use = kMoFTReleased;
        moFT[ftIndex].file = nullptr;
    }
    ReleaseBuffer();
    if (uniBuf != nullptr) dos::release(uniBuf);
}

// ---------------------------------------------------------------------------
// State

int16_t moFile::IsOpen() const {
    return opened == 1 ? 1 : 0;
}

void moFile::SaveError() {
    errNo = static_cast<int16_t>(errno);
    dosErrNo = static_cast<int16_t>(dos::doserrno);
}

int32_t moFile::TellHandle() {
    return dos::lseek(handle, 0, 1);
}

int moFile::CloseFirst() {
    if (IsOpen() && Close() == -1) return -1;
    return 0;
}

// ---------------------------------------------------------------------------
// Basic operations

int16_t moFile::Open(uint16_t oflagArg, uint16_t shflag, uint16_t pmode) {
    if (OpenQuietly(oflagArg, shflag, pmode)) return 1;
    ReportOpenFailure(oflagArg, shflag, pmode);
    return 0;
}

void moFile::ReportOpenFailure(uint16_t oflagArg, uint16_t shflag, uint16_t pmode) {
    if (DebugLevel > 0)
        SetErrDetail("oflag 0x%04x, shflag 0x%04x, pmode 0x%04x", oflagArg, shflag, pmode);
    ReportError("Open-F can't open");
}

int16_t moFile::OpenQuietly(uint16_t oflagArg, uint16_t shflag, uint16_t pmode) {
    errNo = 0;
    handle = static_cast<int16_t>(dos::sopen(OpenName(), oflagArg, shflag, pmode));
    if (handle == -1) {
        SaveError();
        return 0;
    }
    opened = 1;
    oflag = oflagArg;
    physPos = 0;
    userPos = 0;
    bufPos = buffer;
    bufEnd = buffer;
    fill = 0;
    return 1;
}

int32_t moFile::CallerFilePos() const {
    if (unicode == 0 || physPos <= userPos) return userPos;
    // Each character of the read-ahead came from one 16-bit unit of the file.
    return physPos - 2 * (physPos - userPos);
}

int32_t moFile::Seek(int32_t offs, int16_t org) {
    if (handle == -1) return -1;
    Flush();
    // Count a relative move from the caller's position, not from the end of
    // the read-ahead. The sum wraps as the 32-bit arithmetic of DOS does.
    if (org == 1 && physPos > userPos)
        offs = static_cast<int32_t>(static_cast<uint32_t>(offs) +
                                    static_cast<uint32_t>(CallerFilePos() - physPos));
    errNo = 0;
    int32_t pos = dos::lseek(handle, offs, org);
    if (pos == -1) {
        SaveError();
        SetErrDetail("offs 0x%lx, org %d", Hex32(offs), org);
        ReportError("Seek-F can't seek");
        return -1;
    }
    physPos = pos;
    userPos = pos;
    bufPos = buffer;
    bufEnd = buffer;
    return pos;
}

int moFile::Read(void* buf, uint16_t count) {
    if (handle == -1) return -1;
    // Pending output belongs at physPos, where the read would start: write
    // it first, or the read would pass over it and the later flush would put
    // it in the wrong place.
    if (fill > 0 && Flush() == -1) return -1;
    unsigned char* out = static_cast<unsigned char*>(buf);
    int delivered = 0;

    if (physPos > userPos) {
        size_t held = static_cast<size_t>(bufEnd - bufPos);
        uint16_t k = held < count ? static_cast<uint16_t>(held) : count;
        std::memcpy(out, bufPos, k);
        bufPos += k;
        userPos += k;
        if (k == count) return count;
        out += k;
        delivered = k;
        count = static_cast<uint16_t>(count - k);
    }

    if (unicode != 0) {
        // The Unicode reader does its own system read, report and positions.
        int n = ReadUnicode(out, count);
        return n < 0 ? -1 : delivered + n;
    }

    errNo = 0;
    int n = ReadBelowLimit(out, count, physPos);
    if (n < 0) {
        SaveError();
        SetErrDetail("pos 0x%lx, count %u", Hex32(physPos), static_cast<unsigned>(count));
        ReportError("Read-F can't read");
        physPos = TellHandle();
        userPos = physPos;
        return -1;
    }
    physPos += n;
    userPos = physPos;
    delivered += n;
    if (readTable != nullptr || andMask != 0) ConvertRead(out, n);
    return delivered;
}

int moFile::Write(void* buf, uint16_t count) {
    if (handle == -1) return -1;
    if (physPos > userPos) {
        if (Seek(CallerFilePos(), 0) == -1) return -1;
    } else if (fill > 0 && buf != buffer) {
        if (Flush() == -1) return -1;
    }
    errNo = 0;
    if (unicode != 0) return WriteUnicode(buf, count);

    unsigned char* bytes = static_cast<unsigned char*>(buf);
    if (writeTable != nullptr && count > 0) {
        for (uint16_t i = 0; i < count; ++i)
            bytes[i] = static_cast<unsigned char>(writeTable[bytes[i]] & 0xFF);
    }
    // The report of a short write shows this call's error or none, never
    // one left behind by an earlier call.
    errno = 0;
    dos::doserrno = 0;
    int n = PositionOverflows(physPos, count) ? FailOverflow() : dos::write(handle, bytes, count);
    if (n != static_cast<int>(count)) {
        SaveError();
        SetErrDetail("pos 0x%lx, count %u", Hex32(physPos), static_cast<unsigned>(count));
        ReportError("Write-F can't write");
        physPos = TellHandle();
    } else if ((oflag & kAppendBit) != 0) {
        // The system appended at the end of the file, wherever physPos was.
        physPos = TellHandle();
    } else {
        physPos += count;
    }
    userPos = physPos;
    return n;
}

int moFile::FlushPending() {
    int r = Write(buffer, fill);
    fill = 0;
    return r;
}

int moFile::Commit() {
    int r = Flush();
    errNo = 0;
    // The console objects write past the buffers of the standard streams;
    // committing them means emptying those buffers.
    if (this == &moStdout) {
        std::fflush(stdout);
        return r;
    }
    if (this == &moStderr) {
        std::fflush(stderr);
        return r;
    }
    if (dos::commit(handle) == -1) {
        SaveError();
        SetErrDetail("pos 0x%lx", Hex32(physPos));
        ReportError("Commit-F can't commit");
        physPos = TellHandle();
        userPos = physPos;
        return -1;
    }
    return r;
}

int16_t moFile::Close() {
    if (handle == -1) return -1;
    Flush();
    errNo = 0;
    if (dos::close(handle) == -1) {
        SaveError();
        NoteFailedClose(this);
        ReportError("Close-F can't close");
        return -1;
    }
    Reset(0);
    return 0;
}

// ---------------------------------------------------------------------------
// The error report

void moFile::ReportError(const char* text) {
    // Take the detail line first: a channel that fails while this report is
    // written to it fills ErrDetail with its own.
    char detail[sizeof ErrDetail];
    std::memcpy(detail, ErrDetail, sizeof detail);
    detail[sizeof detail - 1] = '\0';
    ErrDetail[0] = '\0';

    OutAdd(&moStderr);
    const char* error = errNo != 0 ? "error: " : "";
    if (IsConsole(this))
        OutPrint("%s: %s%s %s\n", ProgName, error, ConsoleName(this), text);
    else
        OutPrint("%s: %sfile \"%s\" %s\n", ProgName, error, Shown(MessageName(*this)).c_str(),
                 text);
    if (DebugLevel > 0) {
        int32_t pos = physPos > userPos ? userPos : physPos + fill;
        OutPrint("  handle %d, pos 0x%06lx\n", handle, Hex32(pos));
    }
    if (detail[0] != '\0') OutPrint("  %s\n", detail);
    if (errNo != 0) {
        if (DebugLevel > 0)
            OutPrint("  (errno %d, %s  (_doserrno: %d))\n", errNo, dos::strerror(errNo), dosErrNo);
        else
            OutPrint("  (errno %d, %s)\n", errNo, dos::strerror(errNo));
        if (FileErrExit != 0) {
            OutRemove(&moStderr);
            CloseAllAndExit(FileErrExit);
            return;
        }
    }
    OutRemove(&moStderr);
}

int ReportNameError(const char* what, const char* name) {
    return OutError("%s: error: %s \"%s\"\n", ProgName, what, Shown(name).c_str());
}

// ---------------------------------------------------------------------------
// The table and the exit routine

int16_t CloseAll() {
    // Entered again from a report inside the running walk: that walk goes on
    // and finishes the job.
    if (walking) return 0;
    OutClear();
    walking = true;
    walkCloseFailed = false;
    int16_t result = CloseEntries(0);
    walking = false;
    walkAt = -1;
    return result;
}

int16_t CloseAllAndExit(int16_t code) {
    if (walking) {
        // A fatal report while everything is being closed: close what the
        // walk has not reached yet (the object in hand stays as it is) and
        // end with the code the first entry chose.
        int16_t chosen = exitChosen != 0 ? exitChosen : code;
        if (chosen == 0) return 0;
        CloseEntries(walkAt + 1);
        dos::exit(walkCloseFailed ? kExitCloseFailed : chosen);
    }
    exitChosen = code;
    int16_t r = CloseAll();
    if (r == 0) r = code;
    if (r != 0) dos::exit(r);
    exitChosen = 0;
    return 0;
}

int moFile::ReadAtLimit(unsigned char* buf, int32_t restart) {
    uint32_t room = static_cast<uint32_t>(INT32_MAX - physPos);
    // Only the bytes below the limit: the rest is for a later read, which
    // tells whether there is any.
    if (room > 0) return dos::read(handle, buf, room);
    // At the limit: one byte more shows whether the file goes on past it. A
    // byte there cannot be delivered, its position has no 32-bit value.
    unsigned char probe;
    int n = dos::read(handle, &probe, 1);
    if (n <= 0) return n;
    dos::lseek(handle, restart, 0);
    return FailOverflow();
}

void SetErrDetail(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    dos::vsnprintf(ErrDetail, sizeof ErrDetail - 1, fmt, args);
    va_end(args);
}

int FailOverflow() {
    dos::set_error(EOVERFLOW);
    return -1;
}

const char* MessageName(const moFile& file) {
    if (file.full != nullptr && file.full[0] != '\0') return file.full;
    return NameOf(file.given);
}

int16_t SetFileErrExit(int16_t code) {
    int16_t previous = FileErrExit;
    FileErrExit = code;
    return previous;
}
