// The POSIX half's implementations of the system-call table entries. Only the
// table (syscalls.cpp) and this half's own units include this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

namespace dos {
namespace posix {

// Files by handle (files.cpp).
int sopen(const char* path, unsigned oflag, unsigned shflag, unsigned pmode);
int read(int handle, void* buf, unsigned count);
int write(int handle, const void* buf, unsigned count);
int32_t lseek(int handle, int32_t offs, int org);
int close(int handle);
// Keeps the number of a handle that a failed close has released taken, by a
// handle on which reads, writes and seeks fail, until it is closed again.
// 0, or -1 when nothing could hold it.
int hold_handle(int handle);
int commit(int handle);
int fstat(int handle, Stat* rec);
int chsize(int handle, int32_t size);
int locking(int handle, int mode, int32_t count);

// Files by name (names.cpp).
int unlink(const char* path);
int rename(const char* from, const char* to);
int access(const char* path, int mode);
int stat(const char* path, Stat* rec);
int utime(const char* path, const UtimBuf* times);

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

// Fails the calling entry with `err`: sets errno and doserrno, returns -1.
int fail(int err);
// Fails with the error of the system call that just failed.
int fail_errno();

}  // namespace posix
}  // namespace dos
