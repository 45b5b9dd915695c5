// The out-of-memory handler, with allocations failed through dos::services.malloc.
// The paths that end the program run in a child process.
#include "console/memfail.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "file/moFile.h"
#include "runtime/globals.h"
#include "support/child.h"
#include "support/service_guard.h"
#include "support/stream_capture.h"
#include "support/temp_dir.h"

namespace {

const char kShort[] = "Tornavel: error: DOOM! (Damned, Out Of Memory)\n";

void* NoMemory(size_t) {
    dos::set_error(ENOMEM);
    return nullptr;
}

// Fails every allocation and puts the handler in place, as the run does.
void FailAllAllocations() {
    dos::services.malloc = NoMemory;
    dos::set_new_handler(MemFailHandler);
}

// The table's own allocation, for the requests a test lets through.
decltype(dos::services.malloc) realMalloc;

// Holds the last allocation where the optimiser cannot see it go unused.
void* volatile keptAllocation = nullptr;

void Keep(void* p) {
    keptAllocation = p;
}

TEST(MemFail, ASmallRequestEndsTheRunWithTheShortMessage) {
    for (size_t size : {size_t{1}, size_t{1024}}) {
        ChildResult r = RunInChild([size] {
            FailAllAllocations();
            MemFailDesc = "never printed on the short path";
            Keep(dos::alloc(size));
        });
        EXPECT_EQ(r.exitCode, 255) << size;
        EXPECT_EQ(r.err, kShort) << size;
    }
}

TEST(MemFail, ALargeRequestNamesItsSizeAndTheDescriptionOnce) {
    ChildResult r = RunInChild([] {
        FailAllAllocations();
        Keep(dos::alloc(1025));
    });
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.err, "Tornavel: error: DOOM! (Damned, Out Of Memory) needed 1025 bytes\n");

    r = RunInChild([] {
        FailAllAllocations();
        MemFailDesc = "while reading the moon";
        Keep(dos::alloc(1025));
    });
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.err,
              "Tornavel: error: DOOM! (Damned, Out Of Memory) needed 1025 bytes\n"
              "Tornavel: error desc: while reading the moon\n");
}

TEST(MemFail, TheWholeSizeIsReportedAboveSixteenBits) {
    ChildResult r = RunInChild([] {
        FailAllAllocations();
        Keep(dos::alloc(70000));
    });
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.err, "Tornavel: error: DOOM! (Damned, Out Of Memory) needed 70000 bytes\n");
}

TEST(MemFail, OperatorNewGoesThroughTheHandler) {
    ChildResult r = RunInChild([] {
        FailAllAllocations();
        Keep(::operator new(48));
    });
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.err, kShort);

    r = RunInChild([] {
        FailAllAllocations();
        Keep(new char[4000]);
    });
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.err, "Tornavel: error: DOOM! (Damned, Out Of Memory) needed 4000 bytes\n");
}

// Fails only requests of the odd sizes this test uses, so that the test
// framework itself still gets its memory.
void* FailOddSizes(size_t size) {
    if (size == 1001 || size == 5001 || size == 6001) return NoMemory(size);
    return realMalloc(size);
}

TEST(MemFail, ExitCodeZeroLetsTheAllocationFail) {
    ServiceGuard guard;
    static int closes;
    closes = 0;
    dos::services.close = [](int) {
        ++closes;
        return 0;
    };
    realMalloc = dos::services.malloc;
    dos::services.malloc = FailOddSizes;
    dos::set_new_handler(MemFailHandler);
    const int16_t savedExit = MemFailExit;
    MemFailExit = 0;
    MemFailDesc = "while testing";
    StreamCapture err({stderr});
    void* small = dos::alloc(1001);
    const std::string shortText = err.Text();
    const char* descAfterShort = MemFailDesc;
    void* first = dos::alloc(5001);
    void* second = dos::alloc(6001);
    const std::string text = err.Text();
    const char* descAfterLong = MemFailDesc;
    MemFailExit = savedExit;
    dos::set_new_handler(nullptr);
    dos::services = guard.saved;

    EXPECT_EQ(small, nullptr);
    EXPECT_EQ(shortText, kShort);
    EXPECT_STREQ(descAfterShort, "while testing");  // the short path leaves it
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(text, std::string(kShort) +
                        "Tornavel: error: DOOM! (Damned, Out Of Memory) needed 5001 bytes\n"
                        "Tornavel: error desc: while testing\n"
                        "Tornavel: error: DOOM! (Damned, Out Of Memory) needed 6001 bytes\n");
    EXPECT_EQ(descAfterLong, nullptr);  // printed once, then cleared
    EXPECT_EQ(closes, 0);               // nothing was closed
}

TEST(MemFail, HandlerAndReportCalledDirectly) {
    const int16_t savedExit = MemFailExit;
    MemFailExit = 0;
    StreamCapture err({stderr});
    EXPECT_EQ(MemFailHandler(1024), 0);
    EXPECT_EQ(MemFailHandler(1025), 0);
    MemFailDesc = "d";
    MemFailReport(7);
    EXPECT_EQ(err.Text(), std::string(kShort) +
                              "Tornavel: error: DOOM! (Damned, Out Of Memory) needed 1025 bytes\n"
                              "Tornavel: error: DOOM! (Damned, Out Of Memory) needed 7 bytes\n"
                              "Tornavel: error desc: d\n");
    EXPECT_EQ(MemFailDesc, nullptr);
    MemFailExit = savedExit;
}

// Fails only requests from failFrom to failTo bytes; the rest are served.
size_t failFrom, failTo;
void* FailSizes(size_t size) {
    if (size >= failFrom && size <= failTo) return NoMemory(size);
    return realMalloc(size);
}

// Fails the requests of `from` to `to` bytes only, with the handler in place.
void FailOnly(size_t from, size_t to) {
    realMalloc = dos::services.malloc;
    failFrom = from;
    failTo = to;
    dos::services.malloc = FailSizes;
    dos::set_new_handler(MemFailHandler);
}

// The file that the exit closes, and the close it reports.
decltype(dos::services.close) realClose;
int watchedHandle = -1;

int ReportingClose(int handle) {
    if (handle == watchedHandle) std::fputs("closed\n", stderr);
    return realClose(handle);
}

int FailingClose(int handle) {
    if (handle != watchedHandle) return realClose(handle);
    realClose(handle);
    dos::set_error(EIO);
    return -1;
}

moFile* OpenWithPendingOutput(const std::string& path) {
    moFile* file = new moFile(path.c_str(), 512);
    file->Open(dos::kOpenWrOnly | dos::kOpenCreate | dos::kOpenBinary, dos::kShareDenyWr,
               dos::kPermRW);
    char data[] = "kept";
    file->Write(data, 4);
    watchedHandle = file->handle;
    return file;
}

// In a child: a file with pending output is open, the close goes through
// `close`, and a request of 1013 bytes runs out of memory.
ChildResult RunOutOfMemoryWithOpenFile(const std::string& path,
                                       decltype(dos::services.close) close) {
    return RunInChild([&path, close] {
        SetFileErrExit(0);
        moFile* file = OpenWithPendingOutput(path);
        realClose = dos::services.close;
        dos::services.close = close;
        FailOnly(1013, 1013);
        Keep(dos::alloc(1013));
        Keep(file);
    });
}

TEST(MemFail, OpenFilesAreClosedBeforeTheExit) {
    TempDir dir;
    ChildResult r = RunOutOfMemoryWithOpenFile(dir.File("open.txt"), ReportingClose);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.err, std::string(kShort) + "closed\n");
    EXPECT_EQ(dir.Read("open.txt"), "kept");
}

TEST(MemFail, AFileThatCannotBeClosedMakesTheExitCode254) {
    TempDir dir;
    ChildResult r = RunOutOfMemoryWithOpenFile(dir.File("stuck.txt"), FailingClose);
    EXPECT_EQ(r.exitCode, 254);
    EXPECT_EQ(r.err.rfind(kShort, 0), 0u) << r.err;
}

// The exit of a run out of memory, with every later allocation failing too:
// the report of a file that cannot be closed cannot have its channel node,
// and the handler is entered again from inside the closing walk. Each row:
// how the file fails, the exit code and what standard error shows.
int FailingWrite(int handle, const void* buf, unsigned count) {
    if (handle != watchedHandle) return dos::services_default.write(handle, buf, count);
    dos::set_error(ENOSPC);
    return -1;
}

struct NoMemoryExitCase {
    const char* name;
    decltype(dos::services.close) close;
    decltype(dos::services.write) write;
    int exitCode;
    std::string err;
};

TEST(MemFail, ExitWithEveryAllocationFailing) {
    const NoMemoryExitCase cases[] = {
        // The close fails: 254, although the report cannot be made.
        {"failed close", FailingClose, nullptr, 254, std::string(kShort) + kShort},
        // Only the pending output cannot be written: no file failed to
        // close, the run ends with the code of memory exhausted.
        {"failed write", nullptr, FailingWrite, 255, std::string(kShort) + kShort},
        {"clean close", ReportingClose, nullptr, 255, std::string(kShort) + "closed\n"},
    };
    for (const NoMemoryExitCase& row : cases) {
        TempDir dir;
        const std::string path = dir.File("open.txt");
        ChildResult r = RunInChild([&path, &row] {
            SetFileErrExit(0);
            moFile* file = OpenWithPendingOutput(path);
            file->WriteBuf("tail", 4);  // left in the buffer
            realClose = dos::services.close;
            if (row.close != nullptr) dos::services.close = row.close;
            if (row.write != nullptr) dos::services.write = row.write;
            FailAllAllocations();
            Keep(dos::alloc(1));
            Keep(file);
        });
        EXPECT_EQ(r.exitCode, row.exitCode) << row.name;
        EXPECT_EQ(r.err, row.err) << row.name;
        EXPECT_EQ(dir.Read("open.txt"), row.write ? "kept" : "kepttail") << row.name;
    }
}

TEST(MemFail, AFileBufferThatCannotBeHadEndsWith252) {
    TempDir dir;
    const std::string path = dir.File("buffer.txt");
    ChildResult r = RunInChild([&path] {
        FailOnly(777, 779);  // the buffer, whatever its extra bytes
        Keep(new moFile(path.c_str(), 777));
    });
    EXPECT_EQ(r.exitCode, 252);
    EXPECT_EQ(r.err, std::string(kShort) + "  (while creating object for file \"" + path + "\")\n");
}

TEST(MemFail, ALargeFileBufferNamesWhatWasBeingCreated) {
    TempDir dir;
    const std::string path = dir.File("large.txt");
    ChildResult r = RunInChild([&path] {
        FailOnly(4000, 4002);
        Keep(new moFile(path.c_str(), 4000));
    });
    EXPECT_EQ(r.exitCode, 252);
    const std::string tail =
        "Tornavel: error desc: while creating file buffer\n"
        "  (while creating object for file \"" +
        path + "\")\n";
    EXPECT_EQ(r.err.rfind("Tornavel: error: DOOM! (Damned, Out Of Memory) needed 400", 0), 0u)
        << r.err;
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

}  // namespace
