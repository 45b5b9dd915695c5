// The operating system's own calls under the DOS services: one table per
// platform, the lower of the platform layer's two levels.
//
// Each entry is one call of the system (POSIX: open, read, fcntl, ...;
// Win32: the run-time library's _wsopen, _read, ..., and the few Win32 calls
// the layer needs), with the system's own signature and result convention.
// Win32 names files in UTF-16: its entries take the wide names that the
// half makes from the program's UTF-8 texts (platform/wide.h).
// The units of src/platform reach the system's file, directory and handle
// calls only through this table, so a test can fail any one of them and
// watch the platform's own logic (retries, locks, undo, held handles) deal
// with it. The entries are listed once, below; the table's members, its
// default values, the names and the replacement by name all come from that
// one list.
//
// Not in the table, and called directly where they are used: the C
// library's time zone and calendar (tzset and localtime_r, getenv("TZ") and
// getenv("TZDIR"), and the putenv("TZ=UTC0") of posix/zone.cpp; on Win32 _tzset,
// _localtime64_s and getenv("TZ")), strerror, fileno, the formatting
// (vsnprintf, snprintf), srand, free, the writes and flushes of a standard
// stream (fwrite, fflush), atexit and exit; on POSIX the terminal modes of
// posix/console.cpp (tcgetattr, tcsetattr) and the signal calls of
// posix/signals.cpp and posix/runtime.cpp (sigaction, sigemptyset,
// sigaddset, sigprocmask, raise, _exit); on Win32 the clock
// (QueryPerformanceCounter, QueryPerformanceFrequency), GetLastError, and the
// console control handler of win32/signals.cpp (SetConsoleCtrlHandler,
// ExitProcess, the Sleep of a handler that waits for the main thread, and
// the event that wakes a wait: CreateEventW, SetEvent).
//
// Only the platform layer and tests include this header: it brings the
// system's own headers with it.
#pragma once

#include <cstddef>
#include <type_traits>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// X(name, result, (parameters), (arguments))
#define TORNAVEL_OS_CALLS(X)                                                                 \
    X(_wsopen, int, (const wchar_t* path, int oflag, int shflag, int pmode),                 \
      (path, oflag, shflag, pmode))                                                          \
    X(_read, int, (int fd, void* buf, unsigned n), (fd, buf, n))                             \
    X(_write, int, (int fd, const void* buf, unsigned n), (fd, buf, n))                      \
    X(_lseeki64, __int64, (int fd, __int64 offset, int origin), (fd, offset, origin))        \
    X(_close, int, (int fd), (fd))                                                           \
    X(_commit, int, (int fd), (fd))                                                          \
    X(_chsize, int, (int fd, long size), (fd, size))                                         \
    X(_dup2, int, (int fd, int target), (fd, target))                                        \
    X(_get_osfhandle, intptr_t, (int fd), (fd))                                              \
    X(_isatty, int, (int fd), (fd))                                                          \
    X(GetFileType, DWORD, (HANDLE h), (h))                                                   \
    X(GetConsoleMode, BOOL, (HANDLE h, LPDWORD mode), (h, mode))                             \
    X(GetStdHandle, HANDLE, (DWORD which), (which))                                          \
    X(WriteConsoleW, BOOL, (HANDLE h, const VOID* buf, DWORD n, LPDWORD put, LPVOID unused), \
      (h, buf, n, put, unused))                                                              \
    X(GetCommandLineW, LPWSTR, (), ())                                                       \
    X(ReadFile, BOOL, (HANDLE h, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED overlapped), \
      (h, buf, n, got, overlapped))                                                          \
    X(PeekNamedPipe, BOOL,                                                                   \
      (HANDLE h, LPVOID buf, DWORD n, LPDWORD got, LPDWORD avail, LPDWORD left),             \
      (h, buf, n, got, avail, left))                                                         \
    /* The console's input records, the waits of the key services, and the */                \
    /* waits before a retried open (delay), on the termination event. */                     \
    X(WaitForSingleObject, DWORD, (HANDLE h, DWORD ms), (h, ms))                             \
    X(PeekConsoleInputA, BOOL, (HANDLE h, PINPUT_RECORD records, DWORD n, LPDWORD got),      \
      (h, records, n, got))                                                                  \
    X(ReadConsoleInputA, BOOL, (HANDLE h, PINPUT_RECORD records, DWORD n, LPDWORD got),      \
      (h, records, n, got))                                                                  \
    /* The waits of the key services and of the lock retries. */                             \
    X(Sleep, void, (DWORD ms), (ms))                                                         \
    /* The process id, in the seed of the random part of the retries' waits. */              \
    X(GetCurrentProcessId, DWORD, (), ())                                                    \
    X(LockFile, BOOL, (HANDLE h, DWORD low, DWORD high, DWORD lenLow, DWORD lenHigh),        \
      (h, low, high, lenLow, lenHigh))                                                       \
    X(UnlockFile, BOOL, (HANDLE h, DWORD low, DWORD high, DWORD lenLow, DWORD lenHigh),      \
      (h, low, high, lenLow, lenHigh))                                                       \
    /* The probe of an open for another program's region lock on the header. */              \
    X(LockFileEx, BOOL,                                                                      \
      (HANDLE h, DWORD flags, DWORD reserved, DWORD lenLow, DWORD lenHigh, LPOVERLAPPED at), \
      (h, flags, reserved, lenLow, lenHigh, at))                                             \
    X(UnlockFileEx, BOOL,                                                                    \
      (HANDLE h, DWORD reserved, DWORD lenLow, DWORD lenHigh, LPOVERLAPPED at),              \
      (h, reserved, lenLow, lenHigh, at))                                                    \
    X(_wunlink, int, (const wchar_t* path), (path))                                          \
    X(_wrename, int, (const wchar_t* from, const wchar_t* to), (from, to))                   \
    X(_waccess, int, (const wchar_t* path, int mode), (path, mode))                          \
    X(_wstat64, int, (const wchar_t* path, struct _stat64* st), (path, st))                  \
    X(_fstat64, int, (int fd, struct _stat64* st), (fd, st))                                 \
    X(_wutime64, int, (const wchar_t* path, struct __utimbuf64* times), (path, times))       \
    X(GetCurrentDirectoryW, DWORD, (DWORD size, LPWSTR buf), (size, buf))                    \
    /* Another drive's current directory: the drives there are, the full path of "X:.". */   \
    X(GetLogicalDrives, DWORD, (), ())                                                       \
    X(GetFullPathNameW, DWORD, (LPCWSTR path, DWORD size, LPWSTR buf, LPWSTR * name),        \
      (path, size, buf, name))                                                               \
    X(_wchdir, int, (const wchar_t* path), (path))                                           \
    X(_wfindfirst64, intptr_t, (const wchar_t* pattern, struct _wfinddata64_t* entry),       \
      (pattern, entry))                                                                      \
    X(_wfindnext64, int, (intptr_t find, struct _wfinddata64_t * entry), (find, entry))      \
    X(_findclose, int, (intptr_t search), (search))                                          \
    X(_time64, __time64_t, (__time64_t * t), (t))                                            \
    X(GetDynamicTimeZoneInformation, DWORD, (PDYNAMIC_TIME_ZONE_INFORMATION z), (z))         \
    X(GetTimeZoneInformationForYear, BOOL,                                                   \
      (USHORT year, PDYNAMIC_TIME_ZONE_INFORMATION z, LPTIME_ZONE_INFORMATION rules),        \
      (year, z, rules))                                                                      \
    X(SystemTimeToTzSpecificLocalTime, BOOL,                                                 \
      (const TIME_ZONE_INFORMATION* z, const SYSTEMTIME* utc, LPSYSTEMTIME local),           \
      (z, utc, local))                                                                       \
    X(malloc, void*, (size_t size), (size))

#else
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// X(name, result, (parameters), (arguments)). fcntl is the record-lock form
// (F_OFD_GETLK, F_OFD_SETLK, F_GETLK, F_SETLK), the only one the layer uses.
#define TORNAVEL_OS_CALLS(X)                                                                      \
    X(open, int, (const char* path, int flags, mode_t mode), (path, flags, mode))                 \
    X(openat, int, (int dirfd, const char* path, int flags, mode_t mode),                         \
      (dirfd, path, flags, mode))                                                                 \
    X(read, ssize_t, (int fd, void* buf, size_t n), (fd, buf, n))                                 \
    X(write, ssize_t, (int fd, const void* buf, size_t n), (fd, buf, n))                          \
    X(lseek, off_t, (int fd, off_t offset, int whence), (fd, offset, whence))                     \
    X(close, int, (int fd), (fd))                                                                 \
    X(fsync, int, (int fd), (fd))                                                                 \
    X(ftruncate, int, (int fd, off_t length), (fd, length))                                       \
    X(fcntl, int, (int fd, int cmd, struct flock* lock), (fd, cmd, lock))                         \
    X(flock, int, (int fd, int operation), (fd, operation))                                       \
    X(dup3, int, (int fd, int target, int flags), (fd, target, flags))                            \
    X(pipe2, int, (int* fds, int flags), (fds, flags))                                            \
    X(poll, int, (struct pollfd * fds, nfds_t n, int timeout), (fds, n, timeout))                 \
    X(isatty, int, (int fd), (fd))                                                                \
    X(fstat, int, (int fd, struct stat* st), (fd, st))                                            \
    X(fstatat, int, (int dirfd, const char* path, struct stat* st, int flags),                    \
      (dirfd, path, st, flags))                                                                   \
    X(readlink, ssize_t, (const char* path, char* buf, size_t size), (path, buf, size))           \
    X(unlink, int, (const char* path), (path))                                                    \
    X(rename, int, (const char* from, const char* to), (from, to))                                \
    X(renameat2, int, (int fromDir, const char* from, int toDir, const char* to, unsigned flags), \
      (fromDir, from, toDir, to, flags))                                                          \
    X(access, int, (const char* path, int mode), (path, mode))                                    \
    X(utimensat, int, (int dirfd, const char* path, const struct timespec* times, int flags),     \
      (dirfd, path, times, flags))                                                                \
    X(getcwd, char*, (char* buf, size_t size), (buf, size))                                       \
    X(chdir, int, (const char* path), (path))                                                     \
    X(opendir, DIR*, (const char* path), (path))                                                  \
    X(readdir, struct dirent*, (DIR * dir), (dir))                                                \
    X(closedir, int, (DIR * dir), (dir))                                                          \
    X(dirfd, int, (DIR * dir), (dir))                                                             \
    X(geteuid, uid_t, (), ())                                                                     \
    /* The names of a user and a group, for the superuser's refusal of a log. */                  \
    X(getpwuid_r, int,                                                                            \
      (uid_t uid, struct passwd * entry, char* buf, size_t size, struct passwd** found),          \
      (uid, entry, buf, size, found))                                                             \
    X(getgrgid_r, int,                                                                            \
      (gid_t gid, struct group * entry, char* buf, size_t size, struct group** found),            \
      (gid, entry, buf, size, found))                                                             \
    X(clock_gettime, int, (clockid_t clock, struct timespec * now), (clock, now))                 \
    X(time, time_t, (time_t * now), (now))                                                        \
    X(sleep, unsigned, (unsigned seconds), (seconds))                                             \
    X(nanosleep, int, (const struct timespec* wanted, struct timespec* left), (wanted, left))     \
    X(getpid, pid_t, (), ())                                                                      \
    X(malloc, void*, (size_t size), (size))
#endif

namespace dos {

// The system's own calls, one function per entry, each calling the system
// function of its name: defined by each half (its primitives.cpp, the one
// unit there that calls them), they are the table's default entries.
namespace system {
#define TORNAVEL_OS_DECLARE(name, result, params, args) result name params;
TORNAVEL_OS_CALLS(TORNAVEL_OS_DECLARE)
#undef TORNAVEL_OS_DECLARE
}  // namespace system

// The table: one member per entry, named and typed as the system's call
// (a pointer to the function type `result params`).
struct OsCalls {
#define TORNAVEL_OS_MEMBER(name, result, params, args) std::add_pointer_t<result params> name;
    TORNAVEL_OS_CALLS(TORNAVEL_OS_MEMBER)
#undef TORNAVEL_OS_MEMBER
};

// The live table, which the platform calls; tests replace entries in it.
extern OsCalls os;
// The system's own entries.
extern const OsCalls os_default;

// Entries by name, for tests that walk them all. An entry's address is
// handed out as a plain function pointer, to be cast back to the entry's own
// type before it is called.
using OsCall = void (*)();
// The live entry named `name`, or null when there is none of that name.
OsCall os_call(const char* name);
// Replaces the entry named `name` by `call` (null: the system's own again).
// 0, or -1 when there is no entry of that name.
int set_os_call(const char* name, OsCall call);
// The name of the entry after `name` in the list; the first for null, null
// after the last.
const char* next_os_call(const char* name);

}  // namespace dos
