// Inside the platform layer: the DOS services as the table dos::services holds
// them, and what each half (posix/ or win32/) provides below them. Only the
// platform layer includes this header.
//
// The services whose logic is the same on every system are written once, in
// the portable units of src/platform (files.cpp, find.cpp, ...), on top of
// the small per-half functions declared at the end of this header. Those
// make one call of the system's own (through the table dos::os) and report a
// failure the DOS way: -1 (or null) with errno and doserrno set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/dos.h"

namespace dos {
namespace service {

// ---------------------------------------------------------------------------
// The DOS services, the defaults of the table dos::services

// One function per service of the list in platform/dos.h, named as the
// service. Where each is defined:
// - files by handle: sopen, close and commit are each half's own (files.cpp
//   there); read, write, lseek, chsize and locking are portable (files.cpp);
// - files by name, unlink, rename, access and utime: each half's names.cpp;
// - file status, stat and fstat: each half's status.cpp;
// - paths: the resolution is portable (resolve.cpp), the current
//   directories (getcwd, chdir, getdcwd) are each half's (paths.cpp);
// - directory search: portable find.cpp over each half's search below;
// - console keys: each half's console.cpp. A wait for a key lasts at most a
//   hundredth of a second in kbhit, so a polling caller does not spin a
//   core; getch waits for one. At the end of redirected input every read
//   gives kKeyEndOfInput and a key waits;
// - terminal, clock and calendar time: each half's runtime.cpp; the raw
//   allocation: portable alloc.cpp.
#define TORNAVEL_SERVICE_DECLARE(name, result, params, args) result name params;
TORNAVEL_DOS_SERVICES(TORNAVEL_SERVICE_DECLARE)
#undef TORNAVEL_SERVICE_DECLARE

// ---------------------------------------------------------------------------
// Shared by both halves (services.cpp)

// Fails the calling entry with `err` (set_error): returns -1.
int fail(int err);
// Fails with the DOS "no more files" error of an exhausted search.
int no_more_files();

// Fails the calling entry with the error of the system call that just
// failed (each half's errors.cpp): errno as the system left it (`fallback`
// where it left none: some builds of the Win32 run-time library fail a call
// without setting errno, Wine's for a bad handle) and the DOS error number
// that goes with it (on Win32 the library's _doserrno where it set one).
// Returns -1. Each half has this one helper for its system's failures.
int fail_system(int fallback);

// The system's values of the open flags, for open_flags.
struct OpenFlagValues {
    int readOnly, writeOnly, readWrite;
    int append, create, truncate, exclusive;
    int binary, text;  // the handle's mode; 0 where the system has one mode
    int always;        // added to every open
};
// The system's open flags for the DOS ones (kOpen*), spelled in `values`.
int open_flags(unsigned oflag, const OpenFlagValues& values);

// Stores what the system reports of a file in the DOS record. 0, or -1 with
// EOVERFLOW when the size or a time does not fit 32 bits: such a value fails
// instead of wrapping.
// `attrib` holds the kAttrDir and kAttrReadOnly bits that apply.
int store_stat(int64_t size, int64_t atime, int64_t mtime, int64_t ctime, uint16_t attrib,
               Stat* rec);

// Stores a found entry in the DOS record. mtime is the entry's local
// modification time, or null when the system cannot convert it; a time
// before 1980, the first DOS date, is stored as 1 January 1980 and one after
// 2107 as 2107. A size beyond 32 bits is stored as the largest one; the name
// is cut to the record.
void store_found(const char* name, uint8_t attrib, int64_t size, const struct tm* mtime,
                 FindData* rec);

// ---------------------------------------------------------------------------
// What each half provides to the portable services. One system call each
// (unless said otherwise); a failure returns -1 with errno and doserrno set.

// Up to `count` bytes read or written at the handle's position: the count
// moved (a short count is not an error), or -1.
int read_some(int handle, void* buf, unsigned count);
int write_some(int handle, const void* buf, unsigned count);
// Sleeps until a write to `handle` can take bytes (a non-blocking handle
// whose device is full for now), or a termination request came. Returns at
// once where writes never block.
void await_writable(int handle);
// Moves the handle: `origin` 0 from the start, 1 from the current position,
// 2 from the end. The new position, or -1.
int64_t seek(int handle, int64_t offset, int origin);
// Sets the file's length; the handle's position stays. 0, or -1.
int truncate(int handle, int64_t size);
// What lock_region does with the region.
enum class Region { kLock, kUnlock };
// Locks (or unlocks) `length` bytes from `start`: 0 done, 1 the region is
// held by another handle (nothing changed), -1 failed.
int lock_region(int handle, int64_t start, uint32_t length, Region op);
// Waits `seconds` seconds (between the attempts of a retrying lock, and for
// dos::sleep), through the system's sleep in the table dos::os, so that a
// test can count the waits against a clock of its own.
void pause_seconds(unsigned seconds);

// Termination requests (each half's signals.cpp): true once one came while
// a file was in hand (dos::begin_file), so that a channel write that would
// wait gives up instead; end_if_requested ends the process by that request
// and returns only when there is none.
bool end_requested();
void end_if_requested();

// The local time of `t` (seconds since 1970) by the time zone from TZ:
// true, or false when the system cannot convert it. A deferred tzset is
// done first (need_zone).
bool local_time(int64_t t, struct tm* out);
// Does the tzset that defer_tzset left for the first need, if it is still
// to be done: before the C library converts a time to local time
// (portable zone.cpp).
void need_zone();
// The work of tzset on each half (its zone.cpp): the zone's files checked
// where the half checks them, then the C library's own tzset; what
// local_zone read is read again at its next call.
void set_zone();

// Writes `count` bytes of text to a standard stream (dos::fprintf and the
// others): 0, or EOF when the stream failed.
int put_stream(FILE* stream, const char* text, size_t count);

// What vsnprintf gives when the system's formatter failed outright (a text
// it could not convert; in older Windows libraries also a text longer than
// the room of `room` bytes): the buffer made a valid text, -1.
int format_failed(char* buf, size_t room);

// The zone's offset from UTC at `t`, in seconds east: true, or false when
// the zone cannot tell for that time. `context` is the caller's own.
using OffsetAt = bool (*)(int64_t t, int32_t* offset, void* context);
// The zone's standard offset at `t` (portable zone.cpp): the least offset
// that `offsetAt` gives both for a moment of the twelve months before `t`
// and for one of the twelve months after, looked at once a day at the time
// of day of `t`; `current` is the offset at `t` itself, which counts on
// both sides. An offset kept for less than a day may be missed.
int32_t standard_offset(int64_t t, int32_t current, OffsetAt offsetAt, void* context);

// Directory search. An entry as the system found it.
struct Found {
    const char* name;  // valid until the next call on the search
    uint8_t attrib;    // kAttr* bits
    int64_t size;
    bool hasTime;     // false: the system could not give a local time
    struct tm mtime;  // local modification time
};
// Starts a search for `pattern` (DOS wild cards in its name): the first
// entry in `entry` and the search's state in `*search` (to be ended with
// search_end), 0; or -1, with no state left. No entry at all fails with the
// DOS "no more files" error.
int search_first(const char* pattern, void** search, Found* entry);
// The next entry, 0; -1 at the end ("no more files") or on failure.
int search_next(void* search, Found* entry);
void search_end(void* search);

}  // namespace service
}  // namespace dos
