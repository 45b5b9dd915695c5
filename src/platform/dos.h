// The one interface between Tornavel and the operating system.
//
// Callers speak DOS: they pass the DOS library's open, sharing and permission
// values, get DOS handles back, and read the DOS error number from
// dos::doserrno beside the C library's errno. The two halves of this layer
// (posix/ and win32/) map those values onto their own system; nothing outside
// src/platform includes an operating-system header.
//
// Every service that leaves the program goes through the table dos::services, so
// that a test can replace any entry with a version that fails or comes up
// short. The free functions below are the callers' entry points; each one
// calls its table entry.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace dos {

// Open flags (oflag), as the DOS library's sopen takes them.
constexpr unsigned kOpenWrOnly = 0x0001;
constexpr unsigned kOpenRdWr = 0x0002;
constexpr unsigned kOpenAppend = 0x0008;
constexpr unsigned kOpenCreate = 0x0100;
constexpr unsigned kOpenTrunc = 0x0200;
constexpr unsigned kOpenExcl = 0x0400;
constexpr unsigned kOpenBinary = 0x8000;

// Sharing flags (shflag).
constexpr unsigned kShareDenyRW = 0x0010;
constexpr unsigned kShareDenyWr = 0x0020;
constexpr unsigned kShareDenyNo = 0x0040;

// Permission of a created file (pmode): read and write.
constexpr unsigned kPermRW = 0x0180;

// Attribute bits of a directory entry (find-first mask and find record).
constexpr unsigned kAttrReadOnly = 0x01;
constexpr unsigned kAttrHidden = 0x02;
constexpr unsigned kAttrSystem = 0x04;
constexpr unsigned kAttrVolume = 0x08;
constexpr unsigned kAttrDir = 0x10;
constexpr unsigned kAttrArchive = 0x20;

// Modes of locking().
constexpr int kLockUnlock = 0;  // unlock the region
constexpr int kLockRetry = 1;   // lock, retrying once a second up to ten times
constexpr int kLockNoWait = 2;  // lock, no retry
constexpr int kLockReadRetry = 3;
constexpr int kLockReadNoWait = 4;

// DOS error numbers (_doserrno) that callers and tests name.
constexpr int kDosErrFileNotFound = 2;
constexpr int kDosErrPathNotFound = 3;
constexpr int kDosErrTooManyOpen = 4;
constexpr int kDosErrAccessDenied = 5;
constexpr int kDosErrBadHandle = 6;
constexpr int kDosErrNoMemory = 8;
constexpr int kDosErrSharingViolation = 32;
constexpr int kDosErrLockViolation = 33;
constexpr int kDosErrNoMoreFiles = 18;
constexpr int kDosErrFileExists = 80;

// The key byte that getch gives once redirected input has ended: Ctrl-Z,
// DOS's end-of-file mark.
constexpr int kKeyEndOfInput = 0x1A;

// The DOS error number of the last failing platform call (_doserrno). errno
// is the C library's own and is set together with it.
extern int doserrno;

// File status, as stat/fstat report it. Times are seconds since 1970.
struct Stat {
    int32_t size;     // length in bytes
    int32_t atime;    // last access
    int32_t mtime;    // last modification
    int32_t ctime;    // creation (DOS) or last status change (POSIX)
    uint16_t attrib;  // kAttr* bits: kAttrDir for a directory
};

// Times for utime().
struct UtimBuf {
    int32_t actime;
    int32_t modtime;
};

// The find record of find-first/find-next. `state` is the platform's private
// search state (DOS keeps 21 reserved bytes there); findclose releases it.
struct FindData {
    void* state;
    uint8_t attrib;
    uint16_t wr_time;  // DOS time: hours << 11 | minutes << 5 | seconds / 2
    uint16_t wr_date;  // DOS date: (year - 1980) << 9 | month << 5 | day
    uint32_t size;
    // The entry's whole name, NUL-terminated; in UTF-8 on Win32, where a
    // name of 255 UTF-16 units takes up to three bytes for each.
    char name[768];
};

// The replaceable table of system services. Each entry has the DOS library's
// result convention: -1 (or null) on failure with errno and doserrno set.
struct Services {
    int (*sopen)(const char* path, unsigned oflag, unsigned shflag, unsigned pmode);
    int (*read)(int handle, void* buf, unsigned count);         // bytes read, 0 at end, -1
    int (*write)(int handle, const void* buf, unsigned count);  // bytes written (short = full), -1
    int32_t (*lseek)(int handle, int32_t offs, int org);        // new position or -1
    int (*close)(int handle);
    int (*commit)(int handle);  // flush to disk: 0 or -1
    int (*unlink)(const char* path);
    int (*rename)(const char* from, const char* to);
    int (*access)(const char* path, int mode);  // mode 0: existence
    int (*stat)(const char* path, Stat* rec);
    int (*fstat)(int handle, Stat* rec);
    int (*utime)(const char* path, const UtimBuf* times);
    int (*chsize)(int handle, int32_t size);                      // handle position unchanged
    int (*locking)(int handle, int mode, int32_t count);          // at the handle's position
    char* (*fullpath)(char* buf, const char* path, size_t size);  // buf, or null on failure
    char* (*getcwd)(char* buf, size_t size);                      // buf, or null
    int (*findfirst)(const char* pattern, unsigned attrib, FindData* rec);  // 0 found, -1
    int (*findnext)(FindData* rec);                                         // 0 found, -1
    void (*findclose)(FindData* rec);                                       // releases rec->state
    int (*kbhit)();  // non-zero: a key is waiting
    int (*getch)();  // one key byte, no echo
    int (*isatty)(int handle);
    int32_t (*clock)();              // ms since start-up, monotonic
    int64_t (*time)();               // seconds since 1970, 64-bit: valid past 2038
    void* (*malloc)(size_t size);    // raw allocation, null on failure
    int (*chdir)(const char* path);  // 0 or -1
    // The current directory of a drive (0 the current drive, 1 A:, 2 B:, ...,
    // as DOS service 47h numbers them): buf, or null with errno set, also for
    // a drive that does not exist. POSIX has drive 0 only. Full-path
    // resolution reads the current directory through here.
    char* (*getdcwd)(int drive, char* buf, size_t size);
};

// The live table; tests replace entries and put the originals back.
extern Services services;
// The original entries of this platform.
extern const Services services_default;

// Sets errno to `err` and doserrno to the DOS error number the table maps it
// to, as a failing platform call does. Replacement entries in tests use it.
void set_error(int err);
// The DOS error number for an errno value.
int dos_error_for(int err);

// Entry points.
inline int sopen(const char* path, unsigned oflag, unsigned shflag, unsigned pmode) {
    return services.sopen(path, oflag, shflag, pmode);
}
inline int read(int handle, void* buf, unsigned count) {
    return services.read(handle, buf, count);
}
inline int write(int handle, const void* buf, unsigned count) {
    return services.write(handle, buf, count);
}
inline int32_t lseek(int handle, int32_t offs, int org) {
    return services.lseek(handle, offs, org);
}
inline int close(int handle) {
    return services.close(handle);
}
inline int commit(int handle) {
    return services.commit(handle);
}
inline int unlink(const char* path) {
    return services.unlink(path);
}
inline int rename(const char* from, const char* to) {
    return services.rename(from, to);
}
inline int access(const char* path, int mode) {
    return services.access(path, mode);
}
inline int stat(const char* path, Stat* rec) {
    return services.stat(path, rec);
}
inline int fstat(int handle, Stat* rec) {
    return services.fstat(handle, rec);
}
inline int utime(const char* path, const UtimBuf* times) {
    return services.utime(path, times);
}
inline int chsize(int handle, int32_t size) {
    return services.chsize(handle, size);
}
inline int locking(int handle, int mode, int32_t count) {
    return services.locking(handle, mode, count);
}
inline char* fullpath(char* buf, const char* path, size_t size) {
    return services.fullpath(buf, path, size);
}
inline char* getcwd(char* buf, size_t size) {
    return services.getcwd(buf, size);
}
inline int findfirst(const char* pattern, unsigned attrib, FindData* rec) {
    return services.findfirst(pattern, attrib, rec);
}
inline int findnext(FindData* rec) {
    return services.findnext(rec);
}
inline void findclose(FindData* rec) {
    services.findclose(rec);
}
inline int kbhit() {
    return services.kbhit();
}
inline int getch() {
    return services.getch();
}
inline int isatty(int handle) {
    return services.isatty(handle);
}
inline int32_t clock() {
    return services.clock();
}
inline int64_t time() {
    return services.time();
}
// Changes the current directory. Every change of it goes through here, so
// that the platform may keep the current directory instead of asking the
// system for it on every resolution of a relative name.
inline int chdir(const char* path) {
    return services.chdir(path);
}
inline char* getdcwd(int drive, char* buf, size_t size) {
    return services.getdcwd(drive, buf, size);
}

// The longest path this platform can open: the least size of a full-path
// resolution buffer (PATH_MAX on POSIX, 260 on Win32).
size_t max_path();
// The separator rules of the active path style (platform/pathstyle.h), which
// is the platform's own unless a test switches it.
// True for a path separator ('/' on POSIX; '\\' and '/' on Win32).
bool is_sep(char c);
// The separator that Tornavel inserts ('/' on POSIX, '\\' on Win32).
char sep();
// True for the character that ends a drive prefix (':' on Win32; POSIX has
// no drives, so never there).
bool is_drive_sep(char c);

// The handle of a standard stream.
int fileno(FILE* stream);

// Waits `seconds` seconds without using the processor (the DOS library's
// sleep).
void sleep(unsigned seconds);

// Text straight to a standard stream (the banner, the help screen, the debug
// lines: what never reaches a log), as the C library's functions of these
// names write it, with one difference: on Win32 a stream on a console gets
// the text by the console's wide output, so that a UTF-8 name shows as
// written whatever the console's code page. Elsewhere (a pipe, a file, a
// POSIX terminal) the bytes go out as they are.
int fprintf(FILE* stream, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int fputs(const char* text, FILE* stream);
int fputc(int c, FILE* stream);

// Time zone from TZ; random seed; calendar text of a time, ending in "\n"
// ("Tue Dec 22 11:29:59 2026\n"), in a static buffer; 64-bit, so a time past
// 2038 shows its own year.
void tzset();
void srand(unsigned seed);
const char* ctime(int64_t t);

// The local time zone's offsets from UTC, in seconds east of Greenwich
// (Berlin in summer 7200, New York in winter -18000).
struct ZoneOffsets {
    int32_t current;  // the one in force at the time asked about
    int32_t least;    // the smallest one in force during that time's local year
};
// The offsets of the local time zone for the time `t` (seconds since 1970):
// on POSIX the C library's zone (TZ honoured); on Windows the system's zone,
// or the C library's where TZ is set in its own form ("CET-1CEST"). 0, or -1
// with errno set when the zone cannot tell.
int zone_offsets(int64_t t, ZoneOffsets* out);

// The platform's message text for an error number.
const char* strerror(int err);

// Size-limited formatting with the DOS library's result: the text's length
// when it fits in `limit` characters, -1 when it does not (then the first
// `limit` characters are stored). `buf` holds limit + 1 bytes, so the text is
// always terminated.
int vsnprintf(char* buf, size_t limit, const char* fmt, va_list args);

// Allocation. The hook is called with the requested size whenever an
// allocation fails; a 0 result fails it, a non-zero one makes the allocator
// try again. alloc() may return null (for guarded allocations); the global
// operator new goes through the same hook and never returns null.
using NewHandler = int (*)(size_t size);
NewHandler set_new_handler(NewHandler handler);
void* alloc(size_t size);
void release(void* p);

// Makes the process safe to work in; main calls it before anything else.
// Each of the standard handles 0, 1 and 2 that is not open gets an object
// that holds its number, so that no file opened later can get a console's
// number (an event file must never receive a message): the null device, or
// where that cannot be opened a pipe (handle 0 the read end of one whose
// write end is closed, so it reads the end of input; 1 and 2 the write end
// of one whose read end is closed). A handle filled so is a silent sink:
// writes to it succeed without reaching the system, as the null device
// takes them. On POSIX a write to a broken pipe or beyond the file-size
// limit then fails with EPIPE or EFBIG instead of ending the program
// (SIGPIPE and SIGXFSZ are ignored), so that every file is still tried; and
// the termination signals are taken over (begin_file). 0, or -1 with errno
// set when a standard handle could not be held: then no file may be opened
// and the run must end.
int start();

// The work of one file. A termination request (POSIX: SIGTERM, SIGINT or
// SIGHUP; Windows: Ctrl-C, Ctrl-Break, the console window closed) ends the
// program at once, except between begin_file and end_file: there it waits,
// so that the file's work is finished (its header write and close), while a
// message write that would wait for a slow reader is given up. end_file
// tells whether one came: then the caller starts nothing new and calls
// exit, which ends the process by that request at once, as the request
// itself would have (the signal's default action on POSIX; on Windows the
// exit code the system gives for it, STATUS_CONTROL_C_EXIT): buffered
// stream output is not flushed. Neither call makes a system call.
void begin_file();
bool end_file();

// Replaces the argument vector by the platform's own: on Win32 the raw
// command line split and its wild cards expanded (the program gets it
// unexpanded); on POSIX unchanged, the shell expanded them. main calls it
// right after start().
void args(int* argc, char*** argv);

// End-of-program routines (run in reverse order of registration) and exit.
// After a termination request that end_file reported, exit ends the process
// by that request instead of with `code`.
int atexit(void (*routine)());
[[noreturn]] void exit(int code);

}  // namespace dos
