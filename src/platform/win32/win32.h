// The Win32 half's implementations of the system-call table entries. Only the
// table (syscalls.cpp) and this half's own units include this header.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

namespace dos {
namespace win32 {

// Files by handle (files.cpp).
int sopen(const char* path, unsigned oflag, unsigned shflag, unsigned pmode);
int read(int handle, void* buf, unsigned count);
int write(int handle, const void* buf, unsigned count);
int32_t lseek(int handle, int32_t offs, int org);
int close(int handle);
int commit(int handle);
int chsize(int handle, int32_t size);
int locking(int handle, int mode, int32_t count);

// Files by name (names.cpp).
int unlink(const char* path);
int rename(const char* from, const char* to);
int access(const char* path, int mode);
int utime(const char* path, const UtimBuf* times);

// File status (status.cpp).
int stat(const char* path, Stat* rec);
int fstat(int handle, Stat* rec);

// Paths (paths.cpp).
char* fullpath(char* buf, const char* path, size_t size);
char* getcwd(char* buf, size_t size);

// Directory search (find.cpp).
int findfirst(const char* pattern, unsigned attrib, FindData* rec);
int findnext(FindData* rec);
void findclose(FindData* rec);

// Terminal, clock and heap (runtime.cpp).
int isatty(int handle);
int32_t clock();
int32_t time();
void* malloc(size_t size);

// Spans one call of the run-time library: errno and _doserrno are cleared
// first, so that a failure can tell whether the library set them, and a
// call that leaves errno clear gives the caller's errno back (no call sets
// errno to zero).
class LibraryCall {
public:
    LibraryCall();
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

private:
    int saved_;
};
// Fails the calling entry with the error of the run-time call that just
// failed: errno as the library left it, doserrno the library's _doserrno
// (or the table's value for errno when the library left none). Returns -1.
// Some builds of the library fail a call without setting errno (Wine's, for
// a bad handle); errno is then `fallback`.
int fail_runtime(int fallback = EINVAL);
// Fails the calling entry with `err` (set_error): returns -1.
int fail(int err);

}  // namespace win32
}  // namespace dos
