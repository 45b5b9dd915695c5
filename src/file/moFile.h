// moFile: a path name with a DOS handle, an I/O buffer, a physical and a
// logical position, optional character translation and the error state of
// its last operation. Every live object is registered in moFT, through which
// CloseAll closes and deletes what is left when the program ends.
//
// The operations are spread over several units of this folder:
//   moFile.cpp      life cycle, Open/Seek/Read/Write/Flush/Commit/Close, the report
//   buffered.cpp    ReadChar/ReadStr/ReadLine, WriteChar/WriteBuf, CopyTo
//   fsops.cpp       Kill, Rename, sizes, status and times, ChgSize, Lock, SetName
//   translate.cpp   read/write tables, AND mask, Unicode mode and WriteUnicode
#pragma once

#include <cstdint>
#include <cstdio>

#include "path/moPath.h"
#include "platform/dos.h"
#include "runtime/globals.h"

class moFile : public moPath {
  public:
    // On a standard stream; the object never closes the stream's handle.
    moFile(FILE* stream, int size);
    moFile(const moPath& path, int size);
    moFile();
    moFile(const char* text, int size);
    moFile(const char* dir, const char* name, int size);
    moFile(const char* dir, const char* name, const char* tail, int size);
    ~moFile() override;

    moFile(const moFile&) = delete;
    moFile& operator=(const moFile&) = delete;

    // Life cycle and basic I/O.
    int16_t IsOpen() const;
    void Reset(int16_t state);
    int16_t Open(uint16_t oflag, uint16_t shflag, uint16_t pmode);
    // Open in two steps, for a caller that may try again: the open without
    // a report (1 opened; 0 not, the error numbers saved), and Open's report
    // of the last failure.
    int16_t OpenQuietly(uint16_t oflag, uint16_t shflag, uint16_t pmode);
    void ReportOpenFailure(uint16_t oflag, uint16_t shflag, uint16_t pmode);
    int32_t Seek(int32_t offs, int16_t org);
    int Read(void* buf, uint16_t count);
    int Write(void* buf, uint16_t count);
    int Flush();
    int Commit();
    int16_t Close();
    void ReportError(const char* text);
    // The file position of the caller's next byte: userPos, except in
    // Unicode mode with read-ahead held, where every character not yet
    // consumed stands for two bytes of the file.
    int32_t CallerFilePos() const;

    // Buffered character and line I/O.
    int Refill();
    int16_t ReadChar();
    int16_t ReadStr(char* buf, uint16_t len);
    uint16_t ReadLine(char* buf, uint16_t len);
    int16_t WriteChar(int ch);
    int WriteBuf(const void* data, uint16_t count);
    int16_t CopyTo(int32_t count, moFile* target);

    // File-system operations.
    int16_t Kill();
    int16_t Rename(const char* newName);
    int32_t GetSize();
    dos::Stat* GetStat(dos::Stat* rec);
    int32_t GetCTime();
    int32_t GetMTime();
    int32_t GetATime();
    void SetModTime(int32_t time);
    int16_t ChgSize(int32_t size);
    int16_t Lock(int16_t mode, int32_t count);
    int16_t SetName(const char* text);
    int16_t SetDirName(const char* dir, const char* name);
    int16_t SetDirName(const char* dir, const char* name, const char* tail);

    // Translation and Unicode.
    const uint16_t* SetReadTable(const uint16_t* table);
    const uint16_t* SetWriteTable(const uint16_t* table);
    uint8_t SetAndMask(uint8_t mask);
    int16_t SetUnicode(int16_t flag);
    int WriteUnicode(const void* data, uint16_t n);

    unsigned char* buffer;       // bufSize + 1 bytes, owned
    unsigned char* bufEnd;       // end of the read-ahead
    unsigned char* bufPos;       // next read-ahead byte
    const uint16_t* readTable;   // not owned; null = none
    const uint16_t* writeTable;  // not owned; null = none
    uint16_t* uniBuf;            // Unicode writer's work buffer, owned
    int32_t physPos;             // the handle's position as the object knows it
    int32_t userPos;             // the caller's position
    uint16_t bufSize;
    uint16_t fill;        // pending output bytes at the start of buffer
    uint16_t uniBufSize;  // units held by uniBuf
    int16_t opened;
    int16_t handle;  // -1 = none
    uint16_t oflag;
    int16_t errNo;
    int16_t dosErrNo;
    int16_t ftIndex;
    uint8_t andMask;
    int16_t unicode;

  private:
    void Construct(int size);
    void SaveError();
    int32_t TellHandle();
    int CloseFirst();
    // The system read of up to `count` bytes at physPos, kept below the
    // largest 32-bit position: the count is cut to the room left there, and
    // a read at the limit fails with EOVERFLOW (the handle put back at
    // `restart`) when the file goes on past it. Bytes read, 0 at the end of
    // the file, or -1 with errno set. Inline for the usual read, well below
    // the limit; ReadAtLimit for the rest.
    int ReadBelowLimit(unsigned char* buf, unsigned count, int32_t restart) {
        if (count == 0 || physPos < 0 || count <= static_cast<uint32_t>(INT32_MAX - physPos))
            return dos::read(handle, buf, count);
        return ReadAtLimit(buf, restart);
    }
    int ReadAtLimit(unsigned char* buf, int32_t restart);
    // Flush's write of the pending output.
    int FlushPending();
    // Read conversion by table and mask (not Unicode), in place.
    void ConvertRead(unsigned char* buf, int n);
    // The system read of Read for a Unicode file: reads, reports a failure
    // as Read does, converts whole units to characters at the start of buf
    // and keeps a trailing odd byte for the next call. Characters delivered,
    // or -1.
    int ReadUnicode(unsigned char* buf, uint16_t count);

  public:
    // Unicode reading: the odd byte kept for the next read, or -1.
    int16_t uniCarry;

  private:
    // A buffer of up to 512 bytes (and the byte beyond) lies here, in the
    // object itself: the file needs no allocation of its own for it. A larger
    // one is allocated.
    static constexpr size_t kOwnBufferSize = 512 + 1;
    unsigned char ownBuffer_[kOwnBufferSize];
    void ReleaseBuffer() {
        if (buffer != nullptr && buffer != ownBuffer_) dos::release(buffer);
        buffer = nullptr;
    }
};

// Inline: every construction, open and close goes through these.
inline void moFile::Reset(int16_t state) {
    opened = state;
    handle = -1;
    oflag = 0;
    errNo = 0;
    dosErrNo = 0;
    physPos = 0;
    userPos = 0;
    bufPos = buffer;
    bufEnd = buffer;
    fill = 0;
}

inline int moFile::Flush() {
    return fill == 0 ? 0 : FlushPending();
}

// True when moving `n` bytes from file position `pos` would take the
// position past the largest 32-bit one: such a write fails with EOVERFLOW
// instead of wrapping the position.
inline bool PositionOverflows(int32_t pos, uint32_t n) {
    return pos >= 0 && n > static_cast<uint32_t>(INT32_MAX - pos);
}
// Fails such a transfer as a failing system call does: errno EOVERFLOW, -1.
int FailOverflow();

// The table of live file objects: 255 entries.
struct moFTEntry {
    int16_t use;   // kMoFTNeverUsed, kMoFTReleased or kMoFTInUse
    moFile* file;  // the object while use is kMoFTInUse
};
// The states of an entry (moFTEntry.use). The entries in use and the
// released ones come first: the first entry never used ends the table.
constexpr int16_t kMoFTNeverUsed = 0;
constexpr int16_t kMoFTReleased = 1;
constexpr int16_t kMoFTInUse = 2;
constexpr int kMoFTSize = 255;
extern moFTEntry moFT[kMoFTSize];

// One detail line that a failing operation fills just before ReportError.
extern char ErrDetail[256];
// Formats the detail line into ErrDetail, cut to fit it.
void SetErrDetail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A position or offset as a detail line's "0x%lx" shows it: its 32 bits, so a
// negative value shows as its two's complement.
inline unsigned long Hex32(int32_t value) {
    return static_cast<uint32_t>(value);
}

// The name by which messages call a file: its absolute path, or the text it
// was named with when that did not resolve (a deleted current directory, a
// path too long for the system); empty for an object without a name.
const char* MessageName(const moFile& file);

// Reports on the error route of the channels that `what` failed for the file
// named `name` (shown as a text from outside): ProgName ": error: ", `what`,
// and the name in double quotes. For the file units that report a failure
// without a file object of their own: the file folder reaches the channels
// through moFile.cpp alone. Returns what OutError returns.
int ReportNameError(const char* what, const char* name);

// Switch for region locking; while 0, Lock does nothing.
extern int16_t FileLocking;

// Closes and deletes every live object but the console objects: 0, or 254
// when a Close failed.
int16_t CloseAll();
// CloseAll, then ends the program with `code` (254 when a Close failed);
// returns 0 only when code is 0 and every Close succeeded.
int16_t CloseAllAndExit(int16_t code);
// Stores the exit code of a file error report; returns the previous one.
int16_t SetFileErrExit(int16_t code);

// Code page 437 and Unicode.
extern const uint16_t Cp437ToUni[128];  // entry k: the code point of byte 0x80 + k
uint8_t UniToCp437(uint16_t unit);      // 0xA8 where code page 437 has no such character
