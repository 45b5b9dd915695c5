// The one interface between Tornavel and the operating system.
//
// Callers speak DOS: they pass the DOS library's open, sharing and permission
// values, get DOS handles back, and read the DOS error number from
// dos::doserrno beside the C library's errno. The two halves of this layer
// (posix/ and win32/) map those values onto their own system; nothing outside
// src/platform includes an operating-system header.
//
// The DOS services (the list TORNAVEL_DOS_SERVICES below) go through the
// table dos::services, so that a test can replace any entry with a version
// that fails or comes up short; their entry points below each call the table
// entry. The other functions of this header are not in that table: the path
// rules (open_name among them) and max_path, fileno, sleep, delay,
// process_seed, the straight stream output (fprintf, printf, fputs, fputc),
// tzset, srand, ctime, local_zone, zone_offsets, strerror, vsnprintf, the
// heap (alloc, release, set_new_handler; the raw allocation under them is the
// service malloc), start, begin_file and end_file, args, atexit and exit.
// Where these need the system, start, sleep, delay, process_seed, the zone's
// files and the Win32 half's args, system zone and console output go through
// the lower table dos::os (platform/primitives.h); the rest call the C
// library or the system directly (primitives.h names them).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

namespace dos {

// Open flags (oflag), as the DOS library's sopen takes them.
constexpr unsigned kOpenWrOnly = 0x0001;
constexpr unsigned kOpenRdWr = 0x0002;
constexpr unsigned kOpenAppend = 0x0008;
constexpr unsigned kOpenCreate = 0x0100;
constexpr unsigned kOpenTrunc = 0x0200;
constexpr unsigned kOpenExcl = 0x0400;
constexpr unsigned kOpenBinary = 0x8000;
// Not a DOS value: the open is of a log file. On POSIX, when the effective
// user is the superuser, a log is opened only in a folder of the
// superuser's own that no other user or group can write, never through a
// symbolic link at its name, and only when it is a regular file or a FIFO
// of the superuser's with one link (take_log_refusal tells which rule
// refused one). Elsewhere the flag changes nothing.
constexpr unsigned kOpenLog = 0x0800;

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

// The DOS services, listed once: the table's members, its default entries
// (namespace dos::service, platform/services.h), the callers' entry points
// below and the names for the lookup by name all come from this list. Each
// service has the DOS library's result convention: -1 (or null) on failure
// with errno and doserrno set.
//
//   sopen      opens with the DOS open, sharing and permission values
//   read       bytes read, 0 at the end, -1
//   write      bytes written (a short count means the device is full), -1
//   lseek      the new position, or -1
//   commit     flushes the file to the disk: 0 or -1
//   access     mode 0: existence
//   chsize     the handle's position stays where it was
//   locking    the region from the handle's position (modes kLock*)
//   fullpath   buf, or null on failure; getcwd likewise
//   findfirst  0 for an entry found, -1; findnext likewise; findclose
//              releases the search state in rec->state
//   kbhit      non-zero when a key is waiting; getch: one key byte, no echo
//   clock      milliseconds since start-up, monotonic
//   time       seconds since 1970, 64-bit: valid past 2038
//   malloc     the raw allocation, null on failure
//   chdir      changes the current directory: 0 or -1. Every change of it
//              goes through here, so that the platform may keep the current
//              directory instead of asking the system for it on every
//              resolution of a relative name.
//   getdcwd    the current directory of a drive (0 the current drive, 1 A:,
//              2 B:, ..., as DOS service 47h numbers them): buf, or null with
//              errno set, also for a drive that does not exist. POSIX has
//              drive 0 only. Full-path resolution reads the current
//              directory through here.
//
// X(name, result, (parameters), (arguments)); the types are spelled in
// full, so that the list can be expanded outside namespace dos.
#define TORNAVEL_DOS_SERVICES(X)                                                       \
    X(sopen, int, (const char* path, unsigned oflag, unsigned shflag, unsigned pmode), \
      (path, oflag, shflag, pmode))                                                    \
    X(read, int, (int handle, void* buf, unsigned count), (handle, buf, count))        \
    X(write, int, (int handle, const void* buf, unsigned count), (handle, buf, count)) \
    X(lseek, int32_t, (int handle, int32_t offs, int org), (handle, offs, org))        \
    X(close, int, (int handle), (handle))                                              \
    X(commit, int, (int handle), (handle))                                             \
    X(unlink, int, (const char* path), (path))                                         \
    X(rename, int, (const char* from, const char* to), (from, to))                     \
    X(access, int, (const char* path, int mode), (path, mode))                         \
    X(stat, int, (const char* path, dos::Stat* rec), (path, rec))                      \
    X(fstat, int, (int handle, dos::Stat* rec), (handle, rec))                         \
    X(utime, int, (const char* path, const dos::UtimBuf* times), (path, times))        \
    X(chsize, int, (int handle, int32_t size), (handle, size))                         \
    X(locking, int, (int handle, int mode, int32_t count), (handle, mode, count))      \
    X(fullpath, char*, (char* buf, const char* path, size_t size), (buf, path, size))  \
    X(getcwd, char*, (char* buf, size_t size), (buf, size))                            \
    X(findfirst, int, (const char* pattern, unsigned attrib, dos::FindData* rec),      \
      (pattern, attrib, rec))                                                          \
    X(findnext, int, (dos::FindData * rec), (rec))                                     \
    X(findclose, void, (dos::FindData * rec), (rec))                                   \
    X(kbhit, int, (), ())                                                              \
    X(getch, int, (), ())                                                              \
    X(isatty, int, (int handle), (handle))                                             \
    X(clock, int32_t, (), ())                                                          \
    X(time, int64_t, (), ())                                                           \
    X(malloc, void*, (size_t size), (size))                                            \
    X(chdir, int, (const char* path), (path))                                          \
    X(getdcwd, char*, (int drive, char* buf, size_t size), (drive, buf, size))

// The replaceable table of the DOS services: one member per service.
struct Services {
#define TORNAVEL_SERVICE_MEMBER(name, result, params, args) std::add_pointer_t<result params> name;
    TORNAVEL_DOS_SERVICES(TORNAVEL_SERVICE_MEMBER)
#undef TORNAVEL_SERVICE_MEMBER
};

// The live table; tests replace entries and put the originals back.
extern Services services;
// The original entries of this platform.
extern const Services services_default;

// Services by name, for tests that walk them all. An entry's address is
// handed out as a plain function pointer, to be cast back to the entry's own
// type before it is called.
using ServiceCall = void (*)();
// The live entry named `name`, or null when there is none of that name.
ServiceCall service_call(const char* name);
// Replaces the entry named `name` by `call` (null: the platform's own
// again). 0, or -1 when there is no entry of that name.
int set_service_call(const char* name, ServiceCall call);
// The name of the service after `name` in the list; the first for null,
// null after the last.
const char* next_service_call(const char* name);

// Sets errno to `err` and doserrno to the DOS error number the table maps it
// to, as a failing platform call does. Replacement entries in tests use it.
void set_error(int err);
// The DOS error number for an errno value.
int dos_error_for(int err);

// The callers' entry points, each calling its entry of the live table.
#define TORNAVEL_SERVICE_ENTRY(name, result, params, args) \
    inline result name params {                            \
        return services.name args;                         \
    }
TORNAVEL_DOS_SERVICES(TORNAVEL_SERVICE_ENTRY)
#undef TORNAVEL_SERVICE_ENTRY

// The longest path this platform can open: the least size of a full-path
// resolution buffer (PATH_MAX on POSIX, 32,767 on Win32).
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
// The text that sopen is given for a file named `given` whose absolute path
// `full` the full-path resolution made (empty when it could make none). On
// POSIX a relative name without a "." or ".." part is opened as written, as
// every Unix tool opens it (the system walks the current directory's path
// no more, and reaches the file also where that path cannot be named), and
// so is every relative name without an absolute path; any other name by
// `full`, so that ".." keeps the lexical meaning that the messages show. On
// Win32 always `full`.
const char* open_name(const char* given, const char* full);

// The handle of a standard stream.
int fileno(FILE* stream);

// Waits `seconds` seconds without using the processor (the DOS library's
// sleep).
void sleep(unsigned seconds);

// Waits `ms` milliseconds without using the processor (the DOS library's
// delay), for a caller that has not begun any work yet: the waits before an
// open is tried again. The wait counts as time between files, also while a
// file is in hand (begin_file): a termination request during it ends the
// program at once, and so does one that came before it while the file was
// in hand; after it the file is in hand again. Through dos::os (POSIX
// nanosleep; Win32 WaitForSingleObject on an event that the console control
// handler sets, since Sleep would not wake for it), so that a test can fake
// the time.
void delay(unsigned ms);

// A seed of this process's own for a random generator apart from srand's:
// the process id mixed with the monotonic clock, so that runs started at
// the same moment, or one after the other, differ.
uint64_t process_seed();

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
// 2038 shows its own year. tzset never lets the C library open anything but
// a regular file for the zone: on POSIX a TZ that names a FIFO, a device or
// a directory (or, without TZ, such an /etc/localtime) would make the C
// library wait or take a terminal, so the local time is UTC then (TZ is set
// to "UTC0" for the process) and local_zone() says why.
void tzset();
// tzset, done when the zone is first needed: by the next call that reads
// the local time or the zone (ctime, local_zone, zone_offsets, the times of
// a directory search). A process that has not called tzset is in this state
// from its start, so that a run that never needs the zone reads nothing of
// it, and the C library never reads the zone before tzset has checked it.
void defer_tzset();
void srand(unsigned seed);
const char* ctime(int64_t t);

// The local time zone as the values "dst" and "utc" read it, since the last
// tzset (done first where it is deferred). Every text is the platform's own,
// valid until the next tzset.
struct Zone {
    // The zone's name for the messages: TZ's text as given; without TZ the
    // system's zone (POSIX: the zone that /etc/localtime links to below the
    // zoneinfo folder, else the first line of /etc/timezone, else "local
    // time"; "UTC" without /etc/localtime; Windows: the system zone's key
    // name); "UTC" for an empty TZ on POSIX.
    const char* name;
    // TZ's text when TZ is set and is what `problem` is about, else null.
    const char* tz;
    // What `problem` is about when `tz` is null ("/etc/localtime", "the
    // system's time zone").
    const char* subject;
    // Null when the zone can be read; else why not, as the rest of a
    // sentence whose subject is TZ "<text>" or `subject`: "is neither a zone
    // file nor a POSIX TZ string".
    const char* problem;
};
// Reads the zone on its first call after tzset (POSIX: the zone file's
// first bytes, the POSIX TZ string's form, /etc/localtime's link,
// /etc/timezone; Windows: TZ's form and the system zone's name); later calls
// give the same record.
const Zone& local_zone();

// The local time zone's offsets from UTC, in seconds east of Greenwich
// (Berlin in summer 7200, New York in winter -18000).
struct ZoneOffsets {
    int32_t current;  // the one in force at the time asked about
    // The zone's standard offset at that time: the least offset that the
    // zone is in both within the twelve months before it and within the
    // twelve months after it. A seasonal zone is in both of its offsets on
    // each side, so this is its winter one; a zone whose law changed its
    // offset is in the old one on one side only, so that is not counted.
    int32_t standard;
};
// The offsets of the local zone (local_zone) for the time `t` (seconds since
// 1970): on POSIX the C library's zone (TZ honoured); on Windows the
// system's zone with its rules for each year, or TZ's own offset where TZ is
// set in the run-time library's form without summer time ("EST5"). 0, or -1
// with errno set: EINVAL when the zone cannot be read (local_zone says why),
// EOVERFLOW when `t` has no local time.
int zone_offsets(int64_t t, ZoneOffsets* out);

// The platform's message text for an error number.
const char* strerror(int err);

// The rule of the superuser's log (kOpenLog) that refused an open.
enum class LogRule {
    kNone,          // no rule refused it
    kFolderUser,    // its folder belongs to another user, `who`
    kFolderGroup,   // its folder is writable by a group other than root's, `who`
    kFolderOthers,  // its folder is writable by every user (a sticky one too)
    kLink,          // a symbolic link stands at its name
    kKind,          // it is neither a regular file nor a FIFO
    kOwner,         // it belongs to another user, `who`
    kLinks,         // it has `links` hard links, not one
};
struct LogRefusal {
    LogRule rule;
    char who[256];  // the user's or group's name, or its number where it has none
    unsigned long links;
};
// Takes the reason why the last open of a log was refused by one of those
// rules into `out`: kNone when it was not (it opened, or failed for a
// reason of the system's own), and kNone again once taken. The open itself
// failed with errno EACCES (ELOOP for a link, ENOTSUP for the kind).
void take_log_refusal(LogRefusal* out);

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
