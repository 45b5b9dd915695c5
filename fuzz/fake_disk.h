// In-memory files behind the table of the system's own calls, dos::os
// (platform/primitives.h), for the fuzz targets.
//
// Install() replaces every system call that could reach the file system:
// opens make in-memory files with handles from kFirstHandle on, reads,
// writes and seeks work on their bytes, writes to the console handles 1 and
// 2 are swallowed, and every call by name fails as if the name did not
// exist. The platform's own logic above (sharing, the write loop, the 32-bit
// positions, the handle held after a failed close, ...) is the real one.
// Path resolution (lexical, over the real current directory) and the heap
// stay real; the clocks are made constant or steady. Nothing is ever written
// to the disk, and nothing waits: the terminal test says "no terminal" and a
// key is always waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

constexpr int kFirstHandle = 100;
constexpr int kMaxFiles = 32;

// One in-memory file and the faults its handle meets.
struct FakeFile {
    bool open = false;
    std::vector<uint8_t> data;
    int64_t pos = 0;
    // Faults: the n-th read (1-based) fails with EIO; 0 = none. Every read
    // delivers at most readChunk bytes (0 = as many as asked).
    unsigned failReadAt = 0;
    unsigned readChunk = 0;
    bool failRead = false;       // every read fails
    bool failWrite = false;      // every write fails with ENOSPC
    bool shortWrite = false;     // every write of n > 0 bytes takes n - 1
    bool failSeek = false;       // every seek but a position query fails
    bool failClose = false;      // close releases the file, then fails with EIO
    bool lockedByOther = false;  // another program holds a flock on it
    bool held = false;           // the platform holds the number: every transfer fails
    unsigned reads = 0;          // reads so far
};

// Decides what an open of `path` with the system's open `flags` yields: a
// handle from NewFile(), or -1 after setting errno. The default makes an
// empty file.
using OpenHook = int (*)(const char* path, int flags);

void Install();
// Forgets every file and every fault; the open hook becomes the default.
void Reset();
void SetOpenHook(OpenHook hook);

// A new open file with the given bytes; its handle, or -1 (EMFILE) when
// kMaxFiles are open.
int NewFile(const uint8_t* bytes, size_t size);
// The file of an open handle, or null.
FakeFile* Find(int handle);
// Number of handles still open.
int OpenFiles();

// Ends the run with a message naming the check that failed; libFuzzer
// keeps the input.
[[noreturn]] void Fail(const char* check, const char* file, int line);

// Points the standard streams stdout and stderr at /dev/null, so that the
// banner, the help text and the debug lines, which go to them directly, cost
// nothing. libFuzzer and the sanitizers keep reporting on the real handle 2.
void SilenceStdio();

}  // namespace fuzz

#define FUZZ_CHECK(cond)                                      \
    do {                                                      \
        if (!(cond)) ::fuzz::Fail(#cond, __FILE__, __LINE__); \
    } while (0)
