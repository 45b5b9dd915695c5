#include "fake_disk.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"

namespace fuzz {
namespace {

FakeFile files[kMaxFiles];
OpenHook openHook = nullptr;
int32_t clockNow = 0;
FILE* report = stderr;  // the real standard error, also once stderr is silenced

constexpr int32_t kFixedTime = 1700000000;  // Tue Nov 14 2023
constexpr int kCtrlZ = 0x1A;

int Fail(int err) {
    dos::set_error(err);
    return -1;
}

int DefaultOpen(const char*, unsigned) {
    return NewFile(nullptr, 0);
}

int FakeOpen(const char* path, unsigned oflag, unsigned, unsigned) {
    if (path == nullptr || *path == '\0') return Fail(ENOENT);
    return (openHook ? openHook : DefaultOpen)(path, oflag);
}

int FakeRead(int handle, void* buf, unsigned count) {
    if (handle == 0) return 0;
    FakeFile* f = Find(handle);
    if (f == nullptr || f->held) return Fail(EBADF);
    ++f->reads;
    if (f->failRead || f->reads == f->failReadAt) return Fail(EIO);
    if (f->readChunk != 0 && count > f->readChunk) count = f->readChunk;
    int64_t size = static_cast<int64_t>(f->data.size());
    if (f->pos >= size) return 0;
    int64_t left = size - f->pos;
    unsigned n = left < count ? static_cast<unsigned>(left) : count;
    std::memcpy(buf, f->data.data() + f->pos, n);
    f->pos += n;
    return static_cast<int>(n);
}

int FakeWrite(int handle, const void* buf, unsigned count) {
    if (handle == 1 || handle == 2) return static_cast<int>(count);
    FakeFile* f = Find(handle);
    if (f == nullptr || f->held) return Fail(EBADF);
    if (f->failWrite) return Fail(ENOSPC);
    if (f->shortWrite && count > 0) --count;
    size_t end = static_cast<size_t>(f->pos) + count;
    if (end > f->data.size()) f->data.resize(end);
    if (count) std::memcpy(f->data.data() + f->pos, buf, count);
    f->pos = static_cast<int64_t>(end);
    return static_cast<int>(count);
}

int32_t FakeSeek(int handle, int32_t offs, int org) {
    FakeFile* f = Find(handle);
    if (f == nullptr || f->held) return Fail(EBADF);
    bool query = offs == 0 && org == 1;
    if (f->failSeek && !query) return Fail(EINVAL);
    int64_t base;
    switch (org) {
        case 0:
            base = 0;
            break;
        case 1:
            base = f->pos;
            break;
        case 2:
            base = static_cast<int64_t>(f->data.size());
            break;
        default:
            return Fail(EINVAL);
    }
    int64_t pos = base + offs;
    if (pos < 0) return Fail(EINVAL);
    if (pos > INT32_MAX) return Fail(EOVERFLOW);
    f->pos = pos;
    return static_cast<int32_t>(pos);
}

// As the platform does: a failed close releases the file but holds the
// number, on which every transfer then fails, until it is closed again.
int FakeClose(int handle) {
    FakeFile* f = Find(handle);
    if (f == nullptr) return Fail(EBADF);
    if (f->failClose && !f->held) {
        f->held = true;
        f->data.clear();
        return Fail(EIO);
    }
    f->open = false;
    return 0;
}

int FakeCommit(int handle) {
    return Find(handle) ? 0 : Fail(EBADF);
}

int FakeFstat(int handle, dos::Stat* rec) {
    FakeFile* f = Find(handle);
    if (f == nullptr) return Fail(EBADF);
    *rec = dos::Stat{};
    rec->size = static_cast<int32_t>(f->data.size());
    return 0;
}

int FakeChsize(int handle, int32_t size) {
    FakeFile* f = Find(handle);
    if (f == nullptr) return Fail(EBADF);
    if (size < 0) return Fail(EINVAL);
    f->data.resize(static_cast<size_t>(size));
    return 0;
}

int FakeLocking(int handle, int, int32_t) {
    return Find(handle) ? 0 : Fail(EBADF);
}

int NoName(const char*) {
    return Fail(ENOENT);
}
int NoRename(const char*, const char*) {
    return Fail(ENOENT);
}
int NoAccess(const char*, int) {
    return Fail(ENOENT);
}
int NoStat(const char*, dos::Stat*) {
    return Fail(ENOENT);
}
int NoUtime(const char*, const dos::UtimBuf*) {
    return Fail(ENOENT);
}
int NoFindFirst(const char*, unsigned, dos::FindData*) {
    return Fail(ENOENT);
}
int NoFindNext(dos::FindData*) {
    return Fail(ENOENT);
}
void NoFindClose(dos::FindData* rec) {
    rec->state = nullptr;
}
int KeyWaiting() {
    return 1;
}
int EndOfInput() {
    return kCtrlZ;
}
int NoTerminal(int) {
    return 0;
}
int32_t Clock() {
    return clockNow += 10;
}
int64_t FixedTime() {
    return kFixedTime;
}

}  // namespace

void Install() {
    dos::Syscalls& s = dos::sys;
    s = dos::sys_default;
    s.sopen = FakeOpen;
    s.read = FakeRead;
    s.write = FakeWrite;
    s.lseek = FakeSeek;
    s.close = FakeClose;
    s.commit = FakeCommit;
    s.unlink = NoName;
    s.rename = NoRename;
    s.access = NoAccess;
    s.stat = NoStat;
    s.fstat = FakeFstat;
    s.utime = NoUtime;
    s.chsize = FakeChsize;
    s.locking = FakeLocking;
    s.findfirst = NoFindFirst;
    s.findnext = NoFindNext;
    s.findclose = NoFindClose;
    s.kbhit = KeyWaiting;
    s.getch = EndOfInput;
    s.isatty = NoTerminal;
    s.clock = Clock;
    s.time = FixedTime;
    // fullpath, getcwd and malloc stay the platform's own: resolution is
    // lexical and reads only the current directory.
}

void Reset() {
    for (FakeFile& f : files) f = FakeFile{};
    openHook = nullptr;
}

void SetOpenHook(OpenHook hook) {
    openHook = hook;
}

int NewFile(const uint8_t* bytes, size_t size) {
    for (int i = 0; i < kMaxFiles; ++i) {
        if (files[i].open) continue;
        files[i] = FakeFile{};
        files[i].open = true;
        if (size) files[i].data.assign(bytes, bytes + size);
        return kFirstHandle + i;
    }
    return Fail(EMFILE);
}

FakeFile* Find(int handle) {
    int i = handle - kFirstHandle;
    if (i < 0 || i >= kMaxFiles || !files[i].open) return nullptr;
    return &files[i];
}

int OpenFiles() {
    int n = 0;
    for (const FakeFile& f : files) n += f.open ? 1 : 0;
    return n;
}

void Fail(const char* check, const char* file, int line) {
    std::fprintf(report, "%s:%d: check failed: %s\n", file, line, check);
    std::fflush(report);
    std::abort();
}

void SilenceStdio() {
    FILE* null = std::fopen("/dev/null", "w");
    if (null == nullptr) return;
    report = stderr;
    stdout = null;
    stderr = null;
}

}  // namespace fuzz
