// In-memory files behind the platform table dos::sys, for the fuzz targets.
//
// Install() replaces every entry that could reach the file system or the
// terminal: opens make in-memory files with handles from kFirstHandle on,
// reads, writes and seeks work on their bytes, writes to the console handles
// 1 and 2 are swallowed, and every operation by name fails as if the name did
// not exist. Path resolution (lexical, over the current directory), the heap
// and the clocks stay real or are made constant. Nothing is ever written to
// the disk, and nothing waits: the terminal test says "no terminal" and a key
// is always waiting.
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
    bool failRead = false;    // every read fails
    bool failWrite = false;   // every write fails with ENOSPC
    bool shortWrite = false;  // every write of n > 0 bytes takes n - 1
    bool failSeek = false;    // every seek but a position query fails
    bool failClose = false;   // close fails with EIO; the handle is held
    bool held = false;        // after a failed close: every transfer fails, close releases
    unsigned reads = 0;       // reads so far
};

// Decides what an open of `path` yields: a handle from NewFile(), or -1
// after dos::set_error(). The default makes an empty file.
using OpenHook = int (*)(const char* path, unsigned oflag);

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
