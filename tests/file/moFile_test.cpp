/*
 * Checks moFile objects on real files in a temporary directory, together with the object table
 * moFT and the channel list OutList. To make a system call fail, fall short or be counted, a test
 * swaps an entry of dos::services, runs one operation, and then compares its result, the positions
 * physPos and userPos, the captured report and the bytes on disk. Two helpers put an object into
 * the states the buffered layer would leave: read-ahead waiting in the buffer, or pending output.
 * A replacement has to be installed after the setup calls it must not affect, and usually taken
 * out again before the object is deleted. Cases that end the program run as death tests under a
 * fixture of their own.
 */
#include "file/moFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/out.h"
#include "path/fake_drives.h"
#include "support/child.h"
#include "support/regex_text.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"

namespace {

// ---------------------------------------------------------------------------
// Helpers

std::string Strerror(int err) {
    return dos::strerror(err);
}

// The first line of a report about `file`.
std::string Head(const moFile& file, bool error, const char* text) {
    return std::string("Tornavel: ") + (error ? "error: " : "") + "file \"" + file.full + "\" " +
           text + "\n";
}

// Matches the short form printed while DebugLevel is 0. At DebugLevel 1 the same line also carries
// the _doserrno value, so the debug test spells it out itself.
std::string ErrnoLine(int err) {
    return "  (errno " + std::to_string(err) + ", " + Strerror(err) + ")\n";
}

// Does what the buffered reader does: fills the object's buffer through Read
// and leaves the bytes as read-ahead.
int FillReadAhead(moFile& file) {
    // Read advances physPos and userPos together, so userPos is pulled back by n once the bytes
    // count as read-ahead. With a 4-byte buffer on a 10-byte file, physPos ends at 4 and userPos
    // at 0. The pointers are set only after the call, because a Read that finds read-ahead
    // delivers that first. At end of file or on failure the object is left as Read left it.
    int n = file.Read(file.buffer, file.bufSize);
    if (n > 0) {
        file.bufPos = file.buffer;
        file.bufEnd = file.buffer + n;
        file.userPos = file.physPos - n;
    }
    return n;
}

// Puts `bytes` into the object's buffer as pending output, as the buffered
// writer does.
void AddPending(moFile& file, const std::string& bytes) {
    // Appends behind whatever is already pending, so calls add up. The position stays where it is:
    // pending bytes belong at physPos and move it only when they are written. The caller keeps
    // fill plus the new bytes within the object's buffer.
    std::memcpy(file.buffer + file.fill, bytes.data(), bytes.size());
    file.fill = static_cast<uint16_t>(file.fill + bytes.size());
}

// Counters and switches for the replacement system calls.
int readCalls = 0;
unsigned lastReadCount = 0;
int writeCalls = 0;
int commitCalls = 0;
int closeCalls = 0;
int lseekCalls = 0;
// The write service in force before CountingWrite was installed. CountingWrite passes calls on to
// it and not to the default service, so the console capture keeps working. It has to be set before
// the replacement goes in.
decltype(dos::services.write) nextWrite = nullptr;

int CountingRead(int h, void* b, unsigned c) {
    ++readCalls;
    // Keeps the size asked for by the latest call only. SetUp does not reset it, so it has meaning
    // only after readCalls has gone up in the same test.
    lastReadCount = c;
    return dos::services_default.read(h, b, c);
}
int CountingWrite(int h, const void* b, unsigned c) {
    ++writeCalls;
    return nextWrite(h, b, c);
}
int CountingCommit(int h) {
    ++commitCalls;
    return dos::services_default.commit(h);
}
int CountingClose(int h) {
    ++closeCalls;
    return dos::services_default.close(h);
}
int32_t CountingLseek(int h, int32_t o, int org) {
    ++lseekCalls;
    return dos::services_default.lseek(h, o, org);
}

// Goes through dos::set_error and not plain errno, because the tests also compare dosErrNo, the
// DOS code that belongs to the error. The -1 is what a failing service returns, so a stub can
// return this call directly.
int FailEio() {
    dos::set_error(EIO);
    return -1;
}

// Shared ground for the tests that stay inside the process. The services, exit code, debug level
// and counters are globals, so whatever one test changes would otherwise be seen by the next.
class MoFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // With an exit code of 0 a report returns to its caller. With a nonzero one, a report that
        // carries an errno ends the whole test program.
        SetFileErrExit(0);
        DebugLevel = 0;
        readCalls = writeCalls = commitCalls = closeCalls = lseekCalls = 0;
    }
    void TearDown() override { DebugLevel = 0; }

    // A new object on a file holding `content`, opened with `oflag`.
    moFile* OpenOn(const std::string& name, const std::string& content, uint16_t oflag = 0x8002,
                   int size = 512) {
        // The file is written first, because the default flags do not create one: the same flags
        // on a missing name give ENOENT. EXPECT is used since a fatal assertion cannot stand in a
        // function that returns a value. The caller owns the object, unless CloseAll deletes it.
        std::string path = dir.Write(name, content);
        moFile* file = new moFile(path.c_str(), size);
        EXPECT_EQ(file->Open(oflag, 0x0020, 0x0180), 1);
        return file;
    }

    // Members are built in this order and destroyed in reverse. The guard is therefore in place
    // before the capture and outlives it, and the directory goes first of all.
    ServiceGuard guard;
    ConsoleCapture capture;
    TempDir dir;
};

// ---------------------------------------------------------------------------
// Construction, the table and destruction

TEST_F(MoFile, ConstructionStartsWithoutFileOrSettings) {
    moFile* file = new moFile(dir.File("a.txt").c_str(), 0);
    // A requested size of 0 is raised to 1, so a buffer always has room for a byte.
    EXPECT_EQ(file->bufSize, 1);
    EXPECT_EQ(file->handle, -1);
    EXPECT_EQ(file->opened, 0);
    EXPECT_EQ(file->IsOpen(), 0);
    EXPECT_EQ(file->oflag, 0);
    EXPECT_EQ(file->physPos, 0);
    EXPECT_EQ(file->userPos, 0);
    EXPECT_EQ(file->fill, 0);
    EXPECT_EQ(file->bufPos, file->buffer);
    EXPECT_EQ(file->bufEnd, file->buffer);
    EXPECT_NE(file->buffer, nullptr);
    EXPECT_EQ(file->readTable, nullptr);
    EXPECT_EQ(file->writeTable, nullptr);
    EXPECT_EQ(file->uniBuf, nullptr);
    EXPECT_EQ(file->uniBufSize, 0);
    EXPECT_EQ(file->andMask, 0);
    EXPECT_EQ(file->unicode, 0);
    EXPECT_EQ(file->uniCarry, -1);
    EXPECT_EQ(file->errNo, 0);
    // Entries 0 and 1 belong to moStdout and moStderr, so the first object a test makes gets entry
    // 2.
    EXPECT_EQ(file->ftIndex, 2);
    EXPECT_EQ(moFT[2].use, kMoFTInUse);
    EXPECT_EQ(moFT[2].file, file);
    EXPECT_EQ(file->full, dir.File("a.txt"));
    delete file;
    // A freed entry becomes released and does not go back to never used. The difference matters to
    // CloseAll, which steps over released entries but stops at a never-used one.
    EXPECT_EQ(moFT[2].use, kMoFTReleased);
    EXPECT_EQ(moFT[2].file, nullptr);

    moFile* plain = new moFile();
    EXPECT_EQ(plain->bufSize, 512);
    EXPECT_STREQ(plain->full, "");
    delete plain;
}

TEST_F(MoFile, OtherConstructorsNameTheObject) {
    std::string d = dir.path().string();
    moFile* joined = new moFile(d.c_str(), "b.txt", 64);
    EXPECT_EQ(joined->full, dir.File("b.txt"));
    EXPECT_EQ(joined->bufSize, 64);
    moFile* tail = new moFile(d.c_str(), "c", ".log", 64);
    EXPECT_EQ(tail->full, dir.File("c.log"));
    moPath path(dir.File("d.txt").c_str(), kMoPathAsNamed);
    moFile* copy = new moFile(path, 100);
    EXPECT_EQ(copy->full, dir.File("d.txt"));
    EXPECT_EQ(copy->bufSize, 100);
    delete joined;
    delete tail;
    delete copy;
}

TEST_F(MoFile, BufferAllocationIsGuardedAndPoliciesRestored) {
    // These are static because a lambda used as a plain function pointer cannot capture locals.
    // They record the out-of-memory policy as it stands during the allocation itself: exit code 0
    // and a description. After the constructor the policy must read 255 and null again.
    static int16_t seenExit;
    static const char* seenDesc;
    static size_t seenSize;
    dos::services.malloc = [](size_t size) -> void* {
        // The buffer takes one byte more than its stated size, so 777 asks for 778. The odd size
        // picks this allocation out from the others.
        if (size == 778) {
            seenExit = MemFailExit;
            seenDesc = MemFailDesc;
            seenSize = size;
        }
        return dos::services_default.malloc(size);
    };
    moFile* file = new moFile(dir.File("a").c_str(), 777);
    EXPECT_EQ(seenSize, 778u);
    EXPECT_EQ(seenExit, 0);
    EXPECT_STREQ(seenDesc, "while creating file buffer");
    EXPECT_EQ(MemFailExit, 255);
    EXPECT_EQ(MemFailDesc, nullptr);
    delete file;
}

// A buffer of up to 512 bytes lies in the object itself and takes no
// allocation of its own; a larger one is allocated. Both carry the bytes
// through to the file and back, a whole buffer and more at a time.
size_t watchedSize = 0;
int watchedAllocations = 0;
TEST_F(MoFile, ABufferOfUpTo512BytesLiesInTheObject) {
    dos::services.malloc = [](size_t size) -> void* {
        if (size == watchedSize) ++watchedAllocations;
        return dos::services_default.malloc(size);
    };
    for (int size : {1, 511, 512, 513, 1024}) {
        SCOPED_TRACE(size);
        const std::string path = dir.File("buffer" + std::to_string(size));
        watchedSize = static_cast<size_t>(size) + 1;
        watchedAllocations = 0;
        moFile* file = new moFile(path.c_str(), size);
        // The watched size is the buffer size plus one, as in the guard test above. For 512 no
        // such allocation may occur, for 513 exactly one.
        EXPECT_EQ(watchedAllocations, size <= 512 ? 0 : 1);
        watchedSize = 0;
        const auto* object = reinterpret_cast<const unsigned char*>(file);
        const bool inside = file->buffer >= object && file->buffer < object + sizeof(moFile);
        EXPECT_EQ(inside, size <= 512);

        std::string bytes;
        // Three whole buffers and 7 bytes more, so 10 bytes for size 1 and 3079 for size 1024,
        // which still fits the 16-bit count of WriteBuf. The alphabet repeats after 26 bytes and
        // none of the sizes is a multiple of 26, so a buffer written twice, dropped or swapped
        // would show in the comparison.
        for (int i = 0; i < 3 * size + 7; ++i) bytes += static_cast<char>('a' + i % 26);
        ASSERT_EQ(file->Open(dos::kOpenCreate | dos::kOpenRdWr | dos::kOpenBinary,
                             dos::kShareDenyWr, dos::kPermRW),
                  1);
        EXPECT_EQ(file->WriteBuf(bytes.data(), static_cast<uint16_t>(bytes.size())),
                  static_cast<int>(bytes.size()));
        EXPECT_EQ(file->Seek(0, 0), 0);
        std::string back;
        // ReadChar gives a negative value at the end. The content is plain letters, so no byte of
        // it can be mistaken for that.
        for (int16_t c; (c = file->ReadChar()) >= 0;) back += static_cast<char>(c);
        EXPECT_EQ(back, bytes);
        EXPECT_EQ(file->Close(), 0);
        delete file;
        EXPECT_EQ(dir.Read("buffer" + std::to_string(size)), bytes);
    }
}

TEST_F(MoFile, LowestReleasedEntryIsReused) {
    moFile* a = new moFile(dir.File("a").c_str(), 16);
    moFile* b = new moFile(dir.File("b").c_str(), 16);
    moFile* c = new moFile(dir.File("c").c_str(), 16);
    EXPECT_EQ(a->ftIndex, 2);
    EXPECT_EQ(b->ftIndex, 3);
    EXPECT_EQ(c->ftIndex, 4);
    // Leaves a gap at 3 between the used entries 2 and 4. The next object has to fill it, and
    // entry 5 staying never used shows that the table did not grow instead.
    delete b;
    EXPECT_EQ(moFT[3].use, kMoFTReleased);
    moFile* d = new moFile(dir.File("d").c_str(), 16);
    EXPECT_EQ(d->ftIndex, 3);
    EXPECT_EQ(moFT[5].use, kMoFTNeverUsed);
    delete a;
    delete c;
    delete d;
}

TEST_F(MoFile, DestructorRemovesEveryNodeAndClosesTheFile) {
    moFile* file = OpenOn("a", "abc");
    // The same object is put on the list twice. The destructor must take out both nodes, since one
    // left behind would point to freed memory at the next output.
    OutAdd(file);
    OutAdd(file);
    dos::services.close = CountingClose;
    delete file;
    EXPECT_EQ(closeCalls, 1);
    for (OutNode* n = OutList; n != nullptr; n = n->next) EXPECT_NE(n->file, file);
    ASSERT_NE(OutList, nullptr);
    EXPECT_EQ(OutList->file, &moStdout);
}

TEST_F(MoFile, StreamObjectNeverClosesItsHandle) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    moFile* file = new moFile(stream, 1);
    // The object borrows the handle of the stream: handle is set while IsOpen stays 0. The
    // destructor must leave such a handle alone, because the stream still uses it and closes it
    // itself.
    EXPECT_EQ(file->handle, dos::fileno(stream));
    EXPECT_EQ(file->IsOpen(), 0);
    EXPECT_STREQ(file->full, "");
    dos::services.close = CountingClose;
    delete file;
    EXPECT_EQ(closeCalls, 0);
    // The handle is still open: a write through it succeeds.
    EXPECT_EQ(dos::services_default.write(dos::fileno(stream), "x", 1), 1);
    std::fclose(stream);
}

TEST_F(MoFile, CloseAllClosesDeletesAndSparesTheConsoles) {
    moFile* a = OpenOn("a", "");
    moFile* b = new moFile(dir.File("b").c_str(), 16);
    moFile* c = OpenOn("c", "");
    // Pending output that only the closing walk can write. It is found in the file afterwards
    // although nothing here flushes it.
    AddPending(*c, "tail");
    OutAdd(a);
    delete b;  // entry 3 released
    dos::services.close = CountingClose;
    EXPECT_EQ(CloseAll(), 0);
    // One close for a and one for c. The destructor runs Close again on each, but by then the
    // object has no handle and the call makes no system call.
    EXPECT_EQ(closeCalls, 2);
    EXPECT_EQ(OutList, nullptr);
    EXPECT_EQ(OutBuffer, nullptr);
    EXPECT_EQ(dir.Read("c"), "tail");
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(moFT[i].use, kMoFTReleased) << i;
        EXPECT_EQ(moFT[i].file, nullptr) << i;
    }
    EXPECT_EQ(moFT[0].file, &moStdout);
    EXPECT_EQ(moFT[1].file, &moStderr);
    EXPECT_EQ(moStdout.handle, 1);
    EXPECT_EQ(moStderr.handle, 2);
    char text[] = "after\n";
    // The consoles keep their entries and handles through the walk, so output still works although
    // the channel list is gone.
    EXPECT_EQ(moStdout.Write(text, 6), 6);
    EXPECT_EQ(ConsoleCapture::out, "after\n");
}

TEST_F(MoFile, CloseAllStopsAtTheFirstNeverUsedEntry) {
    moFile* a = new moFile(dir.File("a").c_str(), 16);
    moFile* b = new moFile(dir.File("b").c_str(), 16);
    delete b;  // entry 3 released, entry 4 never used
    // Planted behind the never-used entry 4 as a trap: it is in use but has no object, which the
    // walk would report on reaching it. The empty error output shows that the walk stopped at 4.
    moFT[5] = {2, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(CloseAll(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(moFT[2].use, kMoFTReleased);

    // An entry in use without an object is reported and the walk goes on.
    moFT[3] = {2, nullptr};
    // Removes the trap, so that the entry planted at 3 is the only one to report. Object c then
    // takes entry 2, which the first CloseAll released, and the walk passes 2 and 3 in that order.
    moFT[5] = {0, nullptr};
    moFile* c = new moFile(dir.File("c").c_str(), 16);
    EXPECT_EQ(c->ftIndex, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CloseAll(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Tornavel: moFT.use without pointer (entry: 3)\n");
    EXPECT_EQ(moFT[2].use, kMoFTReleased);
    // The table outlives the test. Left in use without an object, entry 3 would be reported by a
    // later CloseAll that reaches it.
    moFT[3] = {1, nullptr};
    (void)a;
}

TEST_F(MoFile, CloseAllAndExitWithCodeZeroReturns) {
    moFile* a = OpenOn("a", "");
    OutAdd(a);
    // Code 0 closes and deletes as usual and then returns to the caller, where a nonzero code ends
    // the program. The object must not be deleted here again.
    EXPECT_EQ(CloseAllAndExit(0), 0);
    EXPECT_EQ(OutList, nullptr);
    EXPECT_EQ(moFT[2].use, kMoFTReleased);
}

TEST_F(MoFile, CloseAllReturns254WhenACloseFailsAndStillDeletes) {
    moFile* a = OpenOn("a", "");
    // Kept because CloseAll deletes the object while the replaced close leaves the real handle
    // open. The last line of the test closes it through the default service.
    int h = a->handle;
    dos::services.close = [](int) { return FailEio(); };
    EXPECT_EQ(CloseAll(), 254);
    EXPECT_EQ(moFT[2].use, kMoFTReleased);
    // The walk's Close and the destructor's Close each report.
    std::string report =
        "Tornavel: error: file \"" + dir.File("a") + "\" Close-F can't close\n" + ErrnoLine(EIO);
    EXPECT_EQ(ConsoleCapture::err, report + report);
    dos::services_default.close(h);
}

TEST_F(MoFile, SetFileErrExitReturnsThePreviousCode) {
    EXPECT_EQ(SetFileErrExit(7), 0);
    EXPECT_EQ(FileErrExit, 7);
    EXPECT_EQ(SetFileErrExit(0), 7);
}

// ---------------------------------------------------------------------------
// Failing system calls: each gives one report, its result and its positions.

struct FailCase {
    // One row per way a system call can go wrong. The name becomes part of the test's name and
    // also selects the extra checks for "Open" and "Close" in the test body, so renaming one of
    // those two rows would silently drop its checks.
    const char* name;
    // Installs the replacement. It runs after the file is open and three bytes are read, so each
    // row starts with both positions at 3.
    void (*arm)();
    int (*op)(moFile&);
    int result;
    bool error;          // "error: " and the errno line expected
    const char* text;    // the operation's report text
    // The numbers are those of the failed call in hexadecimal, with the position from before it. A
    // negative offset appears as its unsigned 32-bit value: -5 is shown as 0xfffffffb.
    const char* detail;  // detail line, or null
    int err;             // errNo afterwards
    // Where the object believes the handle stands after the failure. It follows the real handle
    // and not the intended move: a 4-byte write that stores 2 bytes goes from 3 to 5, and one that
    // stores none stays at 3.
    int32_t physPos;
    int32_t userPos;
};

unsigned char scratch[64];

// Every seek fails but the one that asks where the handle stands.
void FailSeeksButTheTell() {
    dos::services.lseek = [](int h, int32_t o, int org) -> int32_t {
        // Offset 0 from the current position moves nothing and returns the position. It is let
        // through so the object can still learn where the handle is after a failed seek, which is
        // why the seek rows expect 3 for both positions.
        if (org == 1 && o == 0) return dos::services_default.lseek(h, o, org);
        dos::set_error(EINVAL);
        return -1;
    };
}
// The console capture, for replacements that fail only the file's writes.
decltype(dos::services.write) consoleWrite = nullptr;

const FailCase kFailCases[] = {
    {"Open",
     [] {
         dos::services.sopen = [](const char*, unsigned, unsigned, unsigned) {
             dos::set_error(EACCES);
             return -1;
         };
     },
     [](moFile& f) {
         // The object is already open, so it is closed before the failing Open. A failed Open
         // returns 0 and not -1, and leaves both positions at 0.
         f.Close();
         return static_cast<int>(f.Open(0x8002, 0x0020, 0x0180));
     },
     0, true, "Open-F can't open", nullptr, EACCES, 0, 0},
    {"Seek", FailSeeksButTheTell, [](moFile& f) { return static_cast<int>(f.Seek(5, 0)); }, -1,
     true, "Seek-F can't seek", "offs 0x5, org 0", EINVAL, 3, 3},
    {"SeekBackwards", FailSeeksButTheTell,
     [](moFile& f) { return static_cast<int>(f.Seek(-5, 1)); }, -1, true, "Seek-F can't seek",
     "offs 0xfffffffb, org 1", EINVAL, 3, 3},
    {"Read",
     [] {
         // The failing read still moves the handle: the position is re-read.
         dos::services.read = [](int h, void* b, unsigned c) {
             // Four bytes are really read before the failure is returned, which takes the handle
             // from 3 to 7. The report still names 3, where the call began, while the object's
             // positions must become 7.
             dos::services_default.read(h, b, c);
             return FailEio();
         };
     },
     [](moFile& f) { return f.Read(scratch, 4); }, -1, true, "Read-F can't read",
     "pos 0x3, count 4", EIO, 7, 7},
    {"Write",
     [] {
         dos::services.write = [](int h, const void* b, unsigned c) {
             // The report is itself written through the write service. Handles up to 2 are the
             // consoles and go on to the capture, or the failure would swallow the text the test
             // compares.
             if (h <= 2) return consoleWrite(h, b, c);
             dos::set_error(ENOSPC);
             return -1;
         };
     },
     [](moFile& f) { return f.Write(scratch, 4); }, -1, true, "Write-F can't write",
     "pos 0x3, count 4", ENOSPC, 3, 3},
    {"ShortWriteWithoutErrno",
     [] {
         dos::services.write = [](int h, const void* b, unsigned c) {
             if (h <= 2) return consoleWrite(h, b, c);
             // With errno 0 a short count is no system error. The report then has neither the
             // "error: " prefix nor the errno line, and Write returns the 2 bytes that were
             // stored.
             errno = 0;
             return dos::services_default.write(h, b, c - 2);
         };
     },
     [](moFile& f) { return f.Write(scratch, 4); }, 2, false, "Write-F can't write",
     "pos 0x3, count 4", 0, 5, 5},
    // An earlier failing call left errno set; the short write's report shows
    // no error of its own and none of that call's.
    {"ShortWriteAfterAnEarlierError",
     [] {
         EXPECT_EQ(dos::access("/no/such/directory/file", 0), -1);
         EXPECT_NE(errno, 0);
         EXPECT_NE(dos::doserrno, 0);
         dos::services.write = [](int h, const void* b, unsigned c) {
             if (h <= 2) return consoleWrite(h, b, c);
             // This stub leaves errno alone, unlike the one in the row before. The expected errNo
             // of 0 therefore depends on the old value being cleared on the way to the write.
             return dos::services_default.write(h, b, c - 2);
         };
     },
     [](moFile& f) { return f.Write(scratch, 4); }, 2, false, "Write-F can't write",
     "pos 0x3, count 4", 0, 5, 5},
    {"ShortWriteWithErrno",
     [] {
         dos::services.write = [](int h, const void* b, unsigned c) {
             if (h <= 2) return consoleWrite(h, b, c);
             // The error is set and two bytes are stored all the same. The result is the count 2,
             // yet the report is an error with its errno line: the error code decides the form of
             // the report, not the count.
             dos::set_error(ENOSPC);
             return dos::services_default.write(h, b, c - 2);
         };
     },
     [](moFile& f) { return f.Write(scratch, 4); }, 2, true, "Write-F can't write",
     "pos 0x3, count 4", ENOSPC, 5, 5},
    {"Commit", [] { dos::services.commit = [](int) { return FailEio(); }; },
     [](moFile& f) { return f.Commit(); }, -1, true, "Commit-F can't commit", "pos 0x3", EIO, 3, 3},
    {"Close", [] { dos::services.close = [](int) { return FailEio(); }; },
     [](moFile& f) { return static_cast<int>(f.Close()); }, -1, true, "Close-F can't close",
     nullptr, EIO, 3, 3},
};

class FailingCall : public MoFile, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailingCall, ReportsOnceAndKeepsPositions) {
    const FailCase& row = GetParam();
    moFile* file = OpenOn("data", "ABCDEFGHIJ");
    // Moves both positions off zero, so a row that expects 3 can tell a kept position from one
    // that was reset.
    ASSERT_EQ(file->Read(scratch, 3), 3);
    int handle = file->handle;
    // Done after the Read, which has just put "ABC" into the same array.
    std::memcpy(scratch, "wxyz", 4);

    dos::Services before = dos::services;
    // Has to be taken before arm runs. The write replacements hand console output to this pointer.
    consoleWrite = dos::services.write;
    row.arm();
    int result = row.op(*file);
    // Put back at once, so that the checks and the delete below work with real services. In the
    // "Close" row the object is still open, and it is the destructor that then closes the handle.
    dos::services = before;

    EXPECT_EQ(result, row.result);
    std::string expected = Head(*file, row.error, row.text);
    if (row.detail != nullptr) expected += std::string("  ") + row.detail + "\n";
    if (row.error) expected += ErrnoLine(row.err);
    EXPECT_EQ(ConsoleCapture::err, expected);
    EXPECT_EQ(ConsoleCapture::out, "");
    EXPECT_EQ(file->errNo, row.err);
    EXPECT_EQ(file->dosErrNo, dos::dos_error_for(row.err));
    EXPECT_EQ(file->physPos, row.physPos);
    EXPECT_EQ(file->userPos, row.userPos);
    // The detail text is global. A report has to leave it empty, or the next one would print a
    // line that belongs to another call.
    EXPECT_STREQ(ErrDetail, "");
    if (std::strcmp(row.name, "Close") == 0) {
        // A failed Close keeps the object open.
        EXPECT_EQ(file->IsOpen(), 1);
        EXPECT_EQ(file->handle, handle);
    }
    if (std::strcmp(row.name, "Open") == 0) {
        EXPECT_EQ(file->handle, -1);
    }
    delete file;
}

// The name in each row serves as the suffix of the test name. Googletest requires such suffixes to
// be unique and made of letters and digits, which holds for new rows too.
INSTANTIATE_TEST_SUITE_P(EachSystemCall, FailingCall, ::testing::ValuesIn(kFailCases),
                         [](const ::testing::TestParamInfo<FailCase>& info) {
                             return std::string(info.param.name);
                         });

// The file's writes come out one byte short without an error; the console's
// go on to the capture.
void WriteOneByteShort() {
    // Call it once per test, after the capture is in place. A second call would store the
    // replacement in consoleWrite, and console output would then call itself without end.
    consoleWrite = dos::services.write;
    dos::services.write = [](int h, const void* b, unsigned c) {
        if (h <= 2) return consoleWrite(h, b, c);
        errno = 0;
        return dos::services_default.write(h, b, c - 1);
    };
}

TEST_F(MoFile, ShortWritesLandInTheFile) {
    moFile* file = OpenOn("data", "ABCDEFGHIJ");
    WriteOneByteShort();
    char text[] = "wxyz";
    // Three of the four bytes reach the file, so "wxy" replaces "ABC" and the D stays as it was.
    EXPECT_EQ(file->Write(text, 4), 3);
    delete file;
    EXPECT_EQ(dir.Read("data"), "wxyDEFGHIJ");
}

TEST_F(MoFile, DebugLevelAddsHandleAndCallersPosition) {
    DebugLevel = 1;
    moFile* file = OpenOn("data", "ABCDEFGHIJ", 0x8002, 4);
    ASSERT_EQ(FillReadAhead(*file), 4);
    char one;
    // Four bytes were read ahead and one of them is taken, so physPos is 4 and userPos is 1. The
    // debug line must show 1, the place the caller knows.
    ASSERT_EQ(file->Read(&one, 1), 1);
    // Reading ahead: the caller's position is userPos.
    file->ReportError("Test-F");
    std::string handleLine = "  handle " + std::to_string(file->handle);
    EXPECT_EQ(ConsoleCapture::err, Head(*file, false, "Test-F") + handleLine + ", pos 0x000001\n");
    capture.Clear();

    // Pending output counts: physPos + fill.
    ASSERT_EQ(file->Seek(3, 0), 3);
    AddPending(*file, "xy");
    file->errNo = EIO;
    file->dosErrNo = 31;
    file->ReportError("Test-F");
    EXPECT_EQ(ConsoleCapture::err, Head(*file, true, "Test-F") + handleLine + ", pos 0x000005\n" +
                                       "  (errno 5, " + Strerror(EIO) + "  (_doserrno: 31))\n");
    // Throws the pending "xy" away by hand, so the destructor does not write it.
    file->fill = 0;
    delete file;
}

TEST_F(MoFile, ReportsNeverRepeatAnEarlierDetail) {
    moFile* file = OpenOn("data", "ABC");
    // Even the question for the current position fails here. Seek's report carries a detail line
    // with the offset, and the report of the failed Close that follows must not show it.
    dos::services.lseek = [](int, int32_t, int) -> int32_t { return FailEio(); };
    EXPECT_EQ(file->Seek(1, 0), -1);
    dos::services.close = [](int) { return FailEio(); };
    capture.Clear();
    EXPECT_EQ(file->Close(), -1);
    EXPECT_EQ(ConsoleCapture::err, Head(*file, true, "Close-F can't close") + ErrnoLine(EIO));
    dos::services.close = dos::services_default.close;
    dos::services.lseek = dos::services_default.lseek;
    delete file;
}

TEST_F(MoFile, ReportReachesErrorConsoleAndLogButNotStdout) {
    std::string logPath = dir.File("run.log");
    moFile* log = new moFile(logPath.c_str(), 512);
    // The log does not exist yet, so it is opened with flags that create it, unlike the default
    // flags of OpenOn.
    ASSERT_EQ(log->Open(0x8109, 0x0020, 0x0180), 1);
    OutAdd(log);
    moFile* file = new moFile(dir.File("missing").c_str(), 512);
    EXPECT_EQ(file->Open(0x8002, 0x0020, 0x0180), 0);
    std::string report = Head(*file, true, "Open-F can't open") + ErrnoLine(ENOENT);
    EXPECT_EQ(ConsoleCapture::err, report);
    EXPECT_EQ(ConsoleCapture::out, "");
    // Read while the log object is still open, so the report must already be in the file and
    // cannot be waiting for a Close.
    EXPECT_EQ(dir.Read("run.log"), report);
    // The error console is gone from the channels again.
    EXPECT_EQ(OutList->file, log);
    EXPECT_EQ(OutList->next->file, &moStdout);
    EXPECT_EQ(OutList->next->next, nullptr);
    delete file;
    delete log;
}

// A name that did not resolve has no absolute path: its report names the
// text as given, quoted when it holds a control character.
TEST_F(MoFile, ReportOfAnUnresolvedNameNamesTheGivenText) {
    struct Row {
        const char* given;
        const char* shown;
    };
    const Row rows[] = {{"sub/e.fd", "sub/e.fd"}, {"n1\nchanging", "$'n1\\nchanging'"}};
    // Makes the path lookup fail, which leaves the object with an empty full name. Open is still
    // tried, and its report falls back on the text given to the constructor.
    dos::services.fullpath = [](char*, const char*, size_t) -> char* {
        dos::set_error(ENOENT);
        return nullptr;
    };
    for (const Row& row : rows) {
        capture.Clear();
        moFile* file = new moFile(row.given, 512);
        EXPECT_STREQ(file->full, "");
        // MessageName returns the text unchanged. The quoting of control characters belongs to the
        // report: a line feed in the name comes out as \n within $'...', so that the report keeps
        // its lines.
        EXPECT_STREQ(MessageName(*file), row.given);
        EXPECT_EQ(file->Open(0x8002, 0x0020, 0x0180), 0);
        EXPECT_EQ(ConsoleCapture::err, std::string("Tornavel: error: file \"") + row.shown +
                                           "\" Open-F can't open\n" + ErrnoLine(ENOENT));
        delete file;
    }
    // An object without a name has none to give.
    moFile unnamed;
    EXPECT_STREQ(MessageName(unnamed), "");
}

// The system is given the text that the platform's rules name
// (dos::open_name), by each style: on POSIX a relative name without a dot
// part as written, every other by its absolute path; on Windows every one
// by its absolute path. Messages name the absolute path all the same.
TEST_F(MoFile, OpenGivesTheSystemTheTextTheStyleOpens) {
    struct Row {
        const dos::PathStyle& style;
        const char* given;
        const char* opened;
    };
    const Row rows[] = {
        {dos::kPosixPaths, "event.fd", "event.fd"},
        {dos::kPosixPaths, "node1/event.fd", "node1/event.fd"},
        {dos::kPosixPaths, "./event.fd", "/fd/work/event.fd"},
        {dos::kPosixPaths, "../event.fd", "/fd/event.fd"},
        {dos::kPosixPaths, "/fd/event.fd", "/fd/event.fd"},
        {dos::kWindowsPaths, "event.fd", "C:\\FD\\WORK\\event.fd"},
        {dos::kWindowsPaths, "..\\event.fd", "C:\\FD\\event.fd"},
    };
    // Static so that the plain-function replacement can reach it. The path is copied, since the
    // pointer need not stay valid after the call.
    static std::string opened;
    dos::services.sopen = [](const char* path, unsigned, unsigned, unsigned) {
        opened = path;
        dos::set_error(ENOENT);
        return -1;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.style.name) + " " + row.given);
        // Sets the path style and a pretended current directory, against which the relative names
        // resolve. It is declared before the object, so it stays in force until the object is
        // destroyed.
        FakeDrives drives(row.style, {{0, row.style.drives ? "C:\\FD\\WORK" : "/fd/work"}});
        capture.Clear();
        // Emptied for each row. If Open failed before it reached the system, the text of the row
        // before could otherwise pass for this one's.
        opened.clear();
        moFile file(row.given, 512);
        EXPECT_EQ(file.Open(0x8002, 0x0020, 0x0180), 0);
        EXPECT_EQ(opened, row.opened);
        EXPECT_STREQ(file.OpenName(), row.opened);
        EXPECT_EQ(ConsoleCapture::err, Head(file, true, "Open-F can't open") + ErrnoLine(ENOENT));
    }
}

TEST_F(MoFile, ReportWithoutErrnoNeverEndsTheProgram) {
    // With this setting a report that has an errno ends the process. The write comes out short
    // with errno 0, so the report must return. If it did not, the whole test run would stop here
    // with code 254.
    SetFileErrExit(254);
    moFile* file = OpenOn("data", "ABC");
    WriteOneByteShort();
    char text[] = "xy";
    EXPECT_EQ(file->Write(text, 2), 1);
    dos::services.write = consoleWrite;
    SetFileErrExit(0);
    delete file;
}

// ---------------------------------------------------------------------------
// Calls without a handle

TEST_F(MoFile, WithoutHandleOperationsFailQuietlyButCommitReports) {
    moFile* file = new moFile(dir.File("none").c_str(), 16);
    // Counts reads to show that the missing handle is noticed before the system is asked. Read,
    // Write, Seek and Close return -1 without a report. Commit returns -1 as well, but reports
    // EBADF.
    dos::services.read = CountingRead;
    char buf[4];
    EXPECT_EQ(file->Read(buf, 4), -1);
    EXPECT_EQ(file->Write(buf, 4), -1);
    EXPECT_EQ(file->Seek(0, 0), -1);
    EXPECT_EQ(file->Close(), -1);
    EXPECT_EQ(readCalls, 0);
    EXPECT_EQ(ConsoleCapture::err, "");
    EXPECT_EQ(file->Commit(), -1);
    EXPECT_EQ(ConsoleCapture::err,
              Head(*file, true, "Commit-F can't commit") + "  pos 0x0\n" + ErrnoLine(EBADF));
    EXPECT_EQ(file->dosErrNo, 6);
    delete file;
}

// ---------------------------------------------------------------------------
// Positions across the buffer

// A Read on an object holding read-ahead: the read-ahead is delivered
// first and the system is asked only for the rest.
enum class ReadEntry { kDefault, kCounting, kFailing };

// One Read of count bytes on an object whose buffer was filled from the start of the file, after
// the caller has taken `before` bytes of it.
struct ReadAheadCase {
    const char* name;
    std::string content;
    int bufSize;
    int before;  // bytes read before, out of the read-ahead
    ReadEntry entry;
    unsigned count;
    int result;
    std::string delivered;  // the bytes the read put into the buffer
    int calls;              // system reads it made (kCounting), and the count of
    unsigned lastCount;     // the last one
    std::string detail;     // the detail line of the report; empty: no report
    int32_t pos;            // physPos and userPos after it
    int again;              // what one more Read of `count` gives; -2: not tried
};

// Googletest finds this by argument type when it prints a parameter. Without it, it would dump the
// raw bytes of the struct.
void PrintTo(const ReadAheadCase& c, std::ostream* os) {
    *os << c.name;
}

// In the second row "ABCD" is read ahead and A is taken. A Read of 6 then gets "BCD" from the
// buffer and asks the system for 3 more, which ends at 7. In the third row "ABCD" is delivered and
// the request for the other 2 fails: the result is -1 and not 4, although the bytes are in the
// caller's buffer and both positions stand at 4.
const ReadAheadCase kReadAheadCases[] = {
    {"CoveredByReadAheadMakesNoSystemRead", "ABCDEFGHIJ", 4, 0, ReadEntry::kCounting, 4, 4, "ABCD",
     0, 0, "", 4, -2},
    {"DeliversReadAheadFirstThenReadsTheRest", "ABCDEFGHIJ", 4, 1, ReadEntry::kCounting, 6, 6,
     "BCDEFG", 1, 3, "", 7, -2},
    {"FailureAfterReadAheadReturnsMinusOne", "ABCDEFGHIJ", 4, 0, ReadEntry::kFailing, 6, -1, "ABCD",
     0, 0, "pos 0x4, count 2", 4, -2},
    {"AtTheEndReturnsWhatWasDelivered", "ABC", 2, 0, ReadEntry::kDefault, 5, 3, "ABC", 0, 0, "", 3,
     0},
};

class ReadAhead : public MoFile, public ::testing::WithParamInterface<ReadAheadCase> {};

TEST_P(ReadAhead, IsDeliveredBeforeTheSystemIsAsked) {
    const ReadAheadCase& c = GetParam();
    moFile* file = OpenOn("data", c.content, 0x8002, c.bufSize);
    const int ahead = std::min(c.bufSize, static_cast<int>(c.content.size()));
    ASSERT_EQ(FillReadAhead(*file), ahead);
    EXPECT_EQ(file->physPos, ahead);
    EXPECT_EQ(file->userPos, 0);
    char buf[16] = {};
    if (c.before > 0) {
        ASSERT_EQ(file->Read(buf, static_cast<unsigned>(c.before)), c.before);
    }
    // Installed after the read-ahead and the first bytes are taken, so only the Read under test is
    // counted or fails.
    if (c.entry == ReadEntry::kCounting) dos::services.read = CountingRead;
    if (c.entry == ReadEntry::kFailing)
        dos::services.read = [](int, void*, unsigned) { return FailEio(); };
    EXPECT_EQ(file->Read(buf, c.count), c.result);
    EXPECT_EQ(std::string(buf, c.delivered.size()), c.delivered);
    if (c.entry == ReadEntry::kCounting) {
        EXPECT_EQ(readCalls, c.calls);
        // Without a system read in this test, lastReadCount may still hold a value from an earlier
        // one.
        if (c.calls > 0) {
            EXPECT_EQ(lastReadCount, c.lastCount);
        }
    }
    const std::string report = c.detail.empty() ? ""
                                                : Head(*file, true, "Read-F can't read") + "  " +
                                                      c.detail + "\n" + ErrnoLine(EIO);
    EXPECT_EQ(ConsoleCapture::err, report);
    if (c.again != -2) {
        EXPECT_EQ(file->Read(buf, c.count), c.again);
    }
    EXPECT_EQ(file->physPos, c.pos);
    EXPECT_EQ(file->userPos, c.pos);
    delete file;
}

INSTANTIATE_TEST_SUITE_P(Read, ReadAhead, ::testing::ValuesIn(kReadAheadCases),
                         [](const ::testing::TestParamInfo<ReadAheadCase>& info) {
                             return std::string(info.param.name);
                         });

// Pending output sits at physPos, where a bare Read would start: it is
// written first, so the read sees the bytes after it and nothing is lost.
TEST_F(MoFile, ReadWritesPendingOutputFirst) {
    moFile* file = OpenOn("data", "abcdefgh");
    // The two bytes belong at 0 and 1. Writing them moves the position to 2, and the read of 3
    // bytes then delivers "cde" and ends at 5. Reading first would have returned "abc".
    AddPending(*file, "XY");
    char buf[4] = {};
    EXPECT_EQ(file->Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "cde");
    EXPECT_EQ(file->fill, 0);
    EXPECT_EQ(file->physPos, 5);
    EXPECT_EQ(file->userPos, 5);
    delete file;
    EXPECT_EQ(dir.Read("data"), "XYcdefgh");
}

TEST_F(MoFile, ReadFailsWhenPendingOutputCannotBeWritten) {
    moFile* file = OpenOn("data", "abcdefgh");
    AddPending(*file, "XY");
    readCalls = 0;
    dos::services.read = CountingRead;
    // Fails for all handles, the consoles included, so the report does not reach the capture and
    // is not compared here.
    dos::services.write = [](int, const void*, unsigned) -> int { return FailEio(); };
    char buf[4] = {};
    EXPECT_EQ(file->Read(buf, 3), -1);
    EXPECT_EQ(readCalls, 0);
    // The pending bytes are gone after the failure, so they are not tried again by the destructor.
    EXPECT_EQ(file->fill, 0);
    dos::services = guard.saved;
    delete file;
}

// The positions are 32-bit: a write that would carry them past the largest
// one fails with EOVERFLOW and its usual report, and nothing moves. A read
// there delivers what the file holds (here nothing) and fails only for a
// byte past the limit (position_limit_test).
TEST_F(MoFile, WritesPastThe32BitPositionFailWithEoverflow) {
    moFile* file = OpenOn("big", "x");
    // This is 0x7ffffffc. Eight bytes more would pass the largest 32-bit value, so that write is
    // refused whole and not shortened. Three bytes more end exactly on INT32_MAX, which is still
    // allowed.
    const int32_t nearEnd = INT32_MAX - 3;
    ASSERT_EQ(file->Seek(nearEnd, 0), nearEnd);
    char bytes[8] = "abcdefg";
    capture.Clear();
    EXPECT_EQ(file->Write(bytes, 8), -1);
    EXPECT_EQ(file->errNo, EOVERFLOW);
    EXPECT_EQ(file->physPos, nearEnd);
    EXPECT_EQ(capture.err, Head(*file, true, "Write-F can't write") +
                               "  pos 0x7ffffffc, count 8\n" + ErrnoLine(EOVERFLOW));
    capture.Clear();
    EXPECT_EQ(file->Read(bytes, 8), 0);
    EXPECT_EQ(capture.err, "");
    EXPECT_EQ(file->physPos, nearEnd);
    EXPECT_EQ(file->Write(bytes, 3), 3);
    EXPECT_EQ(file->physPos, INT32_MAX);
    delete file;
}

TEST_F(MoFile, RelativeSeekCountsFromTheCallersPosition) {
    moFile* file = OpenOn("data", "ABCDEFGHIJ", 0x8002, 4);
    ASSERT_EQ(FillReadAhead(*file), 4);
    char c;
    ASSERT_EQ(file->Read(&c, 1), 1);
    // The handle is at 4 but the caller has read one byte, so a relative seek of 0 must give 1.
    // The read-ahead is dropped, since it no longer starts at physPos.
    EXPECT_EQ(file->Seek(0, 1), 1);
    EXPECT_EQ(file->physPos, 1);
    EXPECT_EQ(file->userPos, 1);
    EXPECT_EQ(file->bufPos, file->buffer);
    EXPECT_EQ(file->bufEnd, file->buffer);
    ASSERT_EQ(FillReadAhead(*file), 4);
    ASSERT_EQ(file->Read(&c, 1), 1);
    EXPECT_EQ(c, 'B');
    // The buffer was refilled from position 1 and B taken, so the caller is at 2 and two bytes on
    // is 4, where E stands. Counted from the handle at 5, it would have been 7.
    EXPECT_EQ(file->Seek(2, 1), 4);
    EXPECT_EQ(file->Read(&c, 1), 1);
    EXPECT_EQ(c, 'E');
    EXPECT_EQ(file->Seek(-1, 2), 9);
    delete file;
}

TEST_F(MoFile, WriteAfterReadingAheadLandsAtTheCallersPosition) {
    moFile* file = OpenOn("data", "ABCDEFGHIJ", 0x8002, 4);
    ASSERT_EQ(FillReadAhead(*file), 4);
    char buf[2];
    ASSERT_EQ(file->Read(buf, 2), 2);
    char text[] = "xy";
    // The handle is at 4 and the caller at 2. Write has to move back first, or the text would
    // replace "EF" instead of "CD".
    EXPECT_EQ(file->Write(text, 2), 2);
    EXPECT_EQ(file->physPos, 4);
    EXPECT_EQ(file->userPos, 4);
    EXPECT_EQ(file->bufPos, file->buffer);
    delete file;
    EXPECT_EQ(dir.Read("data"), "ABxyEFGHIJ");
}

TEST_F(MoFile, AppendWriteTakesThePositionFromTheSystem) {
    moFile* file = OpenOn("data", "ABC", 0x8000 | 0x0008 | 0x0002);
    // The object starts at 0 although appended bytes go to the end. After the write it cannot add
    // the count to its own position, which would give 2, so it asks the system once and gets 5.
    EXPECT_EQ(file->physPos, 0);
    dos::services.lseek = CountingLseek;
    char text[] = "de";
    EXPECT_EQ(file->Write(text, 2), 2);
    EXPECT_EQ(lseekCalls, 1);
    EXPECT_EQ(file->physPos, 5);
    EXPECT_EQ(file->userPos, 5);
    delete file;
    EXPECT_EQ(dir.Read("data"), "ABCde");
}

TEST_F(MoFile, FlushWritesPendingOutputOrNothing) {
    moFile* file = OpenOn("data", "");
    // Saved before the replacement is installed. Taken afterwards it would be CountingWrite
    // itself, which would then call itself.
    nextWrite = dos::services.write;
    dos::services.write = CountingWrite;
    EXPECT_EQ(file->Flush(), 0);
    EXPECT_EQ(writeCalls, 0);
    AddPending(*file, "xyz");
    EXPECT_EQ(file->Flush(), 3);
    EXPECT_EQ(writeCalls, 1);
    EXPECT_EQ(file->fill, 0);
    EXPECT_EQ(file->physPos, 3);
    // A write of other bytes puts the pending ones first.
    AddPending(*file, "12");
    char text[] = "ab";
    // The pending "12" goes out first, from 3 to 5, and "ab" follows up to 7. Were the order
    // turned, the bytes in the file would be swapped.
    EXPECT_EQ(file->Write(text, 2), 2);
    EXPECT_EQ(file->physPos, 7);
    // Seek and Close write pending output first.
    AddPending(*file, "S");
    // The pending "S" must be written before the end is looked up. That makes the file 8 bytes
    // long, while the seek would otherwise give 7.
    EXPECT_EQ(file->Seek(0, 2), 8);
    AddPending(*file, "C");
    EXPECT_EQ(file->Close(), 0);
    delete file;
    EXPECT_EQ(dir.Read("data"), "xyz12abSC");
}

TEST_F(MoFile, FailedFlushDropsThePendingOutput) {
    moFile* file = OpenOn("data", "");
    AddPending(*file, "xyz");
    consoleWrite = dos::services.write;
    dos::services.write = [](int h, const void* b, unsigned c) {
        if (h <= 2) return consoleWrite(h, b, c);
        dos::set_error(ENOSPC);
        return -1;
    };
    EXPECT_EQ(file->Flush(), -1);
    // A failed flush empties the buffer just as a good one does. The three bytes are lost and the
    // error is reported once. The next write starts at position 0, so the file holds only "ab".
    EXPECT_EQ(file->fill, 0);
    EXPECT_EQ(ConsoleCapture::err, Head(*file, true, "Write-F can't write") +
                                       "  pos 0x0, count 3\n" + ErrnoLine(ENOSPC));
    // The next write does not try them again.
    capture.Clear();
    dos::services.write = consoleWrite;
    char text[] = "ab";
    EXPECT_EQ(file->Write(text, 2), 2);
    delete file;
    EXPECT_EQ(dir.Read("data"), "ab");
}

TEST_F(MoFile, WriteTableTranslatesTheCallersBytesInPlace) {
    static uint16_t table[256];
    // Each byte maps to the next one, with 255 going to 0. The entries are 16 bits wide and the
    // 0x12 in the upper half must not matter: 'A' is 0x41, its entry is 0x1242, and 0x42, 'B', is
    // written.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint16_t>(0x1200 | ((i + 1) & 0xFF));
    moFile* file = OpenOn("data", "");
    file->SetWriteTable(table);
    char text[] = "ABC";
    EXPECT_EQ(file->Write(text, 3), 3);
    EXPECT_STREQ(text, "BCD");
    // The first call changed the caller's text to "BCD", so writing the same array again
    // translates it a second time, to "CDE". A caller that needs its bytes afterwards has to keep
    // a copy.
    EXPECT_EQ(file->Write(text, 3), 3);
    delete file;
    EXPECT_EQ(dir.Read("data"), "BCDCDE");
}

TEST_F(MoFile, CommitOnTheConsolesFlushesTheStreams) {
    dos::services.commit = CountingCommit;
    // For the two console objects Commit succeeds without using the commit service, as the count
    // of 0 shows. An ordinary file goes through it once.
    EXPECT_EQ(moStdout.Commit(), 0);
    EXPECT_EQ(moStderr.Commit(), 0);
    EXPECT_EQ(commitCalls, 0);
    moFile* file = OpenOn("data", "");
    EXPECT_EQ(file->Commit(), 0);
    EXPECT_EQ(commitCalls, 1);
    delete file;
}

TEST_F(MoFile, ReopenAfterCloseStartsAtZero) {
    moFile* file = OpenOn("data", "ABCDEF");
    char buf[4];
    ASSERT_EQ(file->Read(buf, 4), 4);
    EXPECT_EQ(file->Close(), 0);
    EXPECT_EQ(file->IsOpen(), 0);
    EXPECT_EQ(file->handle, -1);
    // Close forgets the flags with the handle, and the next Open may use others. The positions
    // start at 0 again, so the second read gives "AB" and not "EF", where the first one stopped.
    EXPECT_EQ(file->oflag, 0);
    EXPECT_EQ(file->Open(0x8000, 0x0020, 0x0180), 1);
    EXPECT_EQ(file->oflag, 0x8000);
    EXPECT_EQ(file->physPos, 0);
    EXPECT_EQ(file->Read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "AB");
    delete file;
}

// ---------------------------------------------------------------------------
// Sharing with another process

// What another process gets when it opens the file as the tool does, told
// through its standard error as "result errNo dosErrNo".
std::string OpenInChild(const std::string& path) {
    // The result comes back as text because the object lives in the other process and cannot be
    // looked at from here. An open that works gives "1 0 0".
    ChildResult r = RunInChild([&path] {
        moFile* other = new moFile(path.c_str(), 512);
        const int opened = other->Open(0x8002, 0x0020, 0x0180);
        std::fprintf(stderr, "%d %d %d", opened, other->errNo, other->dosErrNo);
        delete other;
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0);
    return r.err;
}

TEST_F(MoFile, DenyWriteSharingRefusesASecondProcess) {
    moFile* file = OpenOn("event.fd", "@\x80*\x06\x00\x00\x01");
    // EACCES alone could also mean missing permissions. The DOS code 32, a sharing violation,
    // shows that it is the other open that stands in the way, and the same call succeeds once the
    // first object is closed.
    EXPECT_EQ(OpenInChild(file->full), "0 " + std::to_string(EACCES) + " 32");
    EXPECT_EQ(file->Close(), 0);
    EXPECT_EQ(OpenInChild(file->full), "1 0 0");
    delete file;
}

// ---------------------------------------------------------------------------
// Paths that end the program

class MoFileDeathTest : public ::testing::Test {
  protected:
    // This fixture has no console capture, so reports go to the real standard error, where
    // EXPECT_EXIT looks for them. Services need no restoring, since the statement runs in a child
    // process and its changes end there.
    void SetUp() override { SetFileErrExit(0); }
    TempDir dir;
};

TEST_F(MoFileDeathTest, FullTableEndsWith253) {
    std::string last = dir.File("x254");
    // The consoles take two entries and the loop takes 253, so the table is full at 255 and the
    // next object ends the program. The pattern is anchored at both ends, so this message must be
    // the whole error output.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 253; ++i) new moFile(dir.File("x" + std::to_string(i)).c_str(), 16);
            new moFile(last.c_str(), 16);
        },
        ::testing::ExitedWithCode(253),
        "^" +
            RegexLiteral(
                "Tornavel: error: too many moFile objects for moFT\n  (while creating object "
                "for file \"" +
                last + "\")\n") +
            "$");
}

TEST_F(MoFileDeathTest, FailedBufferAllocationEndsWith252) {
    std::string name = dir.File("big");
    EXPECT_EXIT(
        {
            dos::services.malloc = [](size_t size) -> void* {
                // Only the buffer's allocation fails, 777 bytes and one more. The others go
                // through, so the program gets as far as the constructor's own exit with 252.
                if (size == 778) {
                    dos::set_error(ENOMEM);
                    return nullptr;
                }
                return dos::services_default.malloc(size);
            };
            new moFile(name.c_str(), 777);
        },
        ::testing::ExitedWithCode(252),
        "^" + RegexLiteral("  (while creating object for file \"" + name + "\")\n") + "$");
}

TEST_F(MoFileDeathTest, FailedCloseOnExitWins) {
    // The program asks to end with 5, but a file that cannot be closed turns the code into 254, so
    // the caller learns that output may be missing.
    EXPECT_EXIT(
        {
            moFile* file = new moFile(dir.File("a").c_str(), 16);
            file->Open(0x8102, 0x0020, 0x0180);
            dos::services.close = [](int) { return FailEio(); };
            CloseAllAndExit(5);
        },
        ::testing::ExitedWithCode(254), "Close-F can't close");
}

TEST_F(MoFileDeathTest, ReportEndsTheProgramAfterClosingEveryFile) {
    // The name is built outside the statement, because the parent process reads that file after
    // the child has ended.
    std::string pendingName = dir.File("pending");
    EXPECT_EXIT(
        {
            SetFileErrExit(254);
            moFile* pending = new moFile(pendingName.c_str(), 16);
            pending->Open(0x8102, 0x0020, 0x0180);
            AddPending(*pending, "XYZ");
            moFile* file = new moFile(dir.File("other").c_str(), 16);
            file->Open(0x8102, 0x0020, 0x0180);
            dos::services.read = [](int, void*, unsigned) { return FailEio(); };
            char buf[4];
            file->Read(buf, 4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(254), RegexLiteral("Read-F can't read\n  pos 0x0, count 4\n"));
    // The failed Read was on another object. The report must close all files before the program
    // ends, and that is what writes "XYZ". If the report returned instead, the child would end
    // with 0 and fail the check above.
    EXPECT_EQ(dir.Read("pending"), "XYZ");
}

// A report raised inside the closing walk (FileErrExit set) enters the exit
// routine again; it must close what is left, not start the walk anew, and end
// with 254: the file in hand could not be closed.
TEST_F(MoFileDeathTest, ExitRoutineEnteredAgainFromAFailedCloseEndsWith254) {
    std::string laterName = dir.File("later");
    EXPECT_EXIT(
        {
            SetFileErrExit(254);
            moFile* stuck = new moFile(dir.File("stuck").c_str(), 16);
            stuck->Open(0x8102, 0x0020, 0x0180);
            moFile* later = new moFile(laterName.c_str(), 16);
            later->Open(0x8102, 0x0020, 0x0180);
            AddPending(*later, "kept");
            static int stuckHandle;
            stuckHandle = stuck->handle;
            dos::services.close = [](int h) {
                // Only the first object's handle cannot be closed. Its report enters the exit
                // routine again, which goes on with the second object. The anchored pattern allows
                // one report only, so the stuck file must not be tried a second time.
                if (h == stuckHandle) return FailEio();
                return dos::services_default.close(h);
            };
            CloseAllAndExit(5);
        },
        ::testing::ExitedWithCode(254),
        "^" +
            RegexLiteral("Tornavel: error: file \"" + dir.File("stuck") +
                         "\" Close-F can't close\n" + ErrnoLine(EIO)) +
            "$");
    EXPECT_EQ(dir.Read("later"), "kept");
}

// Entered again from the report of a failing write of pending output (not a
// failed close), the exit routine ends with the code its first entry chose;
// CloseAll, which has no code of its own, ends with 254.
struct FailingFlushCase {
    const char* name;
    bool exitRoutine;  // CloseAllAndExit(5), else CloseAll()
    int exitCode;
    // A function and not a string, because the message contains the temporary directory, which is
    // known only while the test runs.
    std::string (*pattern)(const TempDir& dir);
};

void PrintTo(const FailingFlushCase& c, std::ostream* os) {
    *os << c.name;
}

const FailingFlushCase kFailingFlushCases[] = {
    {"ExitRoutineEnteredAgainKeepsTheFirstCode", true, 5,
     [](const TempDir&) -> std::string { return "Write-F can't write"; }},
    {"CloseAllEnteredAgainEnds", false, 254,
     [](const TempDir& dir) {
         return "^" +
                RegexLiteral("Tornavel: error: file \"" + dir.File("full") +
                             "\" Write-F can't write\n  pos 0x0, count 4\n" + ErrnoLine(ENOSPC)) +
                "$";
     }},
};

class FailingFlushDeathTest : public MoFileDeathTest,
                              public ::testing::WithParamInterface<FailingFlushCase> {};

TEST_P(FailingFlushDeathTest, EndsTheProgram) {
    const FailingFlushCase& c = GetParam();
    EXPECT_EXIT(
        {
            SetFileErrExit(254);
            moFile* file = new moFile(dir.File("full").c_str(), 16);
            file->Open(0x8102, 0x0020, 0x0180);
            AddPending(*file, "data");
            static int fullHandle;
            fullHandle = file->handle;
            dos::services.write = [](int h, const void* b, unsigned n) {
                // Only this file's writes fail. The report goes to standard error through the same
                // service and must get out, as the pattern is matched against it.
                if (h == fullHandle) {
                    dos::set_error(ENOSPC);
                    return -1;
                }
                return dos::services_default.write(h, b, n);
            };
            if (c.exitRoutine) {
                CloseAllAndExit(5);
            } else {
                // CloseAll otherwise returns to its caller, also after a failed close. Here
                // FileErrExit is set, so the report of the failed write ends the program from
                // within the walk. If it returned, the child would run off the end of the
                // statement and the test would fail.
                CloseAll();
            }
        },
        ::testing::ExitedWithCode(c.exitCode), c.pattern(dir));
}

INSTANTIATE_TEST_SUITE_P(MoFile, FailingFlushDeathTest, ::testing::ValuesIn(kFailingFlushCases),
                         [](const ::testing::TestParamInfo<FailingFlushCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
