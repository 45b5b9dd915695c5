// The Win32 half's calls of the run-time library and the system behind the
// default entries of the table dos::os (platform/primitives.h). This is the
// one unit of the half that calls the file, directory and handle functions;
// every other unit reaches them through the table. Each function forwards to
// the function of its name; the table is built from the list of entries, so
// an entry without its function does not link.
#include "platform/primitives.h"

namespace dos {
namespace system {

int _wsopen(const wchar_t* path, int oflag, int shflag, int pmode) {
    return ::_wsopen(path, oflag, shflag, pmode);
}
int _read(int fd, void* buf, unsigned n) {
    return ::_read(fd, buf, n);
}
int _write(int fd, const void* buf, unsigned n) {
    return ::_write(fd, buf, n);
}
__int64 _lseeki64(int fd, __int64 offset, int origin) {
    return ::_lseeki64(fd, offset, origin);
}
int _close(int fd) {
    return ::_close(fd);
}
int _commit(int fd) {
    return ::_commit(fd);
}
int _chsize(int fd, long size) {
    return ::_chsize(fd, size);
}
int _dup2(int fd, int target) {
    return ::_dup2(fd, target);
}
intptr_t _get_osfhandle(int fd) {
    return ::_get_osfhandle(fd);
}
int _isatty(int fd) {
    return ::_isatty(fd);
}
DWORD GetFileType(HANDLE h) {
    return ::GetFileType(h);
}
BOOL GetConsoleMode(HANDLE h, LPDWORD mode) {
    return ::GetConsoleMode(h, mode);
}
HANDLE GetStdHandle(DWORD which) {
    return ::GetStdHandle(which);
}
BOOL WriteConsoleW(HANDLE h, const VOID* text, DWORD n, LPDWORD put, LPVOID unused) {
    return ::WriteConsoleW(h, text, n, put, unused);
}
LPWSTR GetCommandLineW() {
    return ::GetCommandLineW();
}
BOOL ReadFile(HANDLE h, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED overlapped) {
    return ::ReadFile(h, buf, n, got, overlapped);
}
BOOL PeekNamedPipe(HANDLE h, LPVOID buf, DWORD n, LPDWORD got, LPDWORD avail, LPDWORD left) {
    return ::PeekNamedPipe(h, buf, n, got, avail, left);
}
DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
    return ::WaitForSingleObject(h, ms);
}
BOOL PeekConsoleInputA(HANDLE h, PINPUT_RECORD records, DWORD n, LPDWORD got) {
    return ::PeekConsoleInputA(h, records, n, got);
}
BOOL ReadConsoleInputA(HANDLE h, PINPUT_RECORD records, DWORD n, LPDWORD got) {
    return ::ReadConsoleInputA(h, records, n, got);
}
void Sleep(DWORD ms) {
    ::Sleep(ms);
}
BOOL LockFile(HANDLE h, DWORD low, DWORD high, DWORD lenLow, DWORD lenHigh) {
    return ::LockFile(h, low, high, lenLow, lenHigh);
}
BOOL UnlockFile(HANDLE h, DWORD low, DWORD high, DWORD lenLow, DWORD lenHigh) {
    return ::UnlockFile(h, low, high, lenLow, lenHigh);
}
int _wunlink(const wchar_t* path) {
    return ::_wunlink(path);
}
int _wrename(const wchar_t* from, const wchar_t* to) {
    return ::_wrename(from, to);
}
int _waccess(const wchar_t* path, int mode) {
    return ::_waccess(path, mode);
}
int _wstat64(const wchar_t* path, struct _stat64* st) {
    return ::_wstat64(path, st);
}
int _fstat64(int fd, struct _stat64* st) {
    return ::_fstat64(fd, st);
}
int _wutime64(const wchar_t* path, struct __utimbuf64* times) {
    return ::_wutime64(path, times);
}
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buf) {
    return ::GetCurrentDirectoryW(size, buf);
}
wchar_t* _wgetdcwd(int drive, wchar_t* buf, int size) {
    return ::_wgetdcwd(drive, buf, size);
}
int _wchdir(const wchar_t* path) {
    return ::_wchdir(path);
}
intptr_t _wfindfirst64(const wchar_t* pattern, struct _wfinddata64_t* entry) {
    return ::_wfindfirst64(pattern, entry);
}
int _wfindnext64(intptr_t search, struct _wfinddata64_t* entry) {
    return ::_wfindnext64(search, entry);
}
int _findclose(intptr_t search) {
    return ::_findclose(search);
}
__time64_t _time64(__time64_t* t) {
    return ::_time64(t);
}
DWORD GetDynamicTimeZoneInformation(PDYNAMIC_TIME_ZONE_INFORMATION zone) {
    return ::GetDynamicTimeZoneInformation(zone);
}
BOOL GetTimeZoneInformationForYear(USHORT year, PDYNAMIC_TIME_ZONE_INFORMATION zone,
                                   LPTIME_ZONE_INFORMATION rules) {
    return ::GetTimeZoneInformationForYear(year, zone, rules);
}
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                     LPSYSTEMTIME local) {
    return ::SystemTimeToTzSpecificLocalTime(zone, utc, local);
}
void* malloc(size_t size) {
    return std::malloc(size);
}

}  // namespace system
}  // namespace dos
