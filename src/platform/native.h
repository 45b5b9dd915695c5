// The entries of the system-call table as each half of the platform layer
// (posix/ or win32/) defines them. The table (syscalls.cpp) holds their
// addresses; only the platform layer includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/dos.h"

namespace dos {
namespace native {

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

// Stores what the system reports of a file in the DOS record; shared by both
// halves (syscalls.cpp). 0, or -1 with EOVERFLOW when the size or a time
// does not fit 32 bits: such a value fails instead of wrapping.
int store_stat(int64_t size, int64_t atime, int64_t mtime, int64_t ctime, bool directory,
               bool readOnly, Stat* rec);

// Paths: the resolution is portable (resolve.cpp), the current directories
// are each half's (paths.cpp).
char* fullpath(char* buf, const char* path, size_t size);
char* getcwd(char* buf, size_t size);
int chdir(const char* path);
char* getdcwd(int drive, char* buf, size_t size);

// Directory search (find.cpp).
int findfirst(const char* pattern, unsigned attrib, FindData* rec);
int findnext(FindData* rec);
void findclose(FindData* rec);

// Stores a found entry in the DOS record; shared by both halves
// (syscalls.cpp). mtime is the entry's local modification time, or null when
// the system cannot convert it; a time before 1980, the first DOS date, is
// stored as 1 January 1980 and one after 2107 as 2107. A size beyond 32 bits
// is stored as the largest one; the name is cut to the record.
void store_found(const char* name, uint8_t attrib, int64_t size, const struct tm* mtime,
                 FindData* rec);

// Console keys (console.cpp): non-zero when a key byte is waiting (a wait
// for one lasts at most a hundredth of a second, so a polling caller does
// not spin a core); the next key byte, waiting for one, without echo. At the
// end of redirected input every read gives 0x1A (Ctrl-Z) and a key waits.
int kbhit();
int getch();

// Terminal, clock and heap (runtime.cpp).
int isatty(int handle);
int32_t clock();
int64_t time();
void* malloc(size_t size);

}  // namespace native
}  // namespace dos
