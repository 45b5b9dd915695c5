#include "fake_disk.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/primitives.h"

namespace fuzz {
namespace {

FakeFile files[kMaxFiles];
OpenHook openHook = nullptr;
int64_t clockNs = 0;
FILE* report = stderr;  // the real standard error, also once stderr is silenced

constexpr time_t kFixedTime = 1700000000;  // Tue Nov 14 2023

template <typename R = int>
R Refuse(int err) {
    errno = err;
    return static_cast<R>(-1);
}

int DefaultOpen(const char*, int) {
    return NewFile(nullptr, 0);
}

// The open of the platform's placeholder for a held handle is not an open
// of a file: it gets a file of its own, outside the hook.
int FakeOpen(const char* path, int flags, mode_t) {
    if (path == nullptr || *path == '\0') return Refuse(ENOENT);
#ifdef O_PATH
    if (flags & O_PATH) return NewFile(nullptr, 0);
#endif
    return (openHook ? openHook : DefaultOpen)(path, flags);
}

// A name in a folder that the disk opened, as the superuser's open of a log
// looks its name up: the disk has no folders, so the name is opened as
// FakeOpen opens one, and never reaches the real system.
int FakeOpenAt(int dir, const char* path, int flags, mode_t mode) {
    if (Find(dir) == nullptr) return Refuse(EBADF);
    return FakeOpen(path, flags, mode);
}

// A file whose transfers may go on: open, and its number not held.
FakeFile* Usable(int fd) {
    FakeFile* f = Find(fd);
    return f != nullptr && !f->held ? f : nullptr;
}

ssize_t FakeRead(int fd, void* buf, size_t count) {
    if (fd == 0) return 0;
    FakeFile* f = Usable(fd);
    if (f == nullptr) return Refuse<ssize_t>(EBADF);
    ++f->reads;
    if (f->failRead || f->reads == f->failReadAt) return Refuse<ssize_t>(EIO);
    if (f->readChunk != 0 && count > f->readChunk) count = f->readChunk;
    int64_t size = static_cast<int64_t>(f->data.size());
    if (f->pos >= size) return 0;
    int64_t left = size - f->pos;
    size_t n = left < static_cast<int64_t>(count) ? static_cast<size_t>(left) : count;
    std::memcpy(buf, f->data.data() + f->pos, n);
    f->pos += static_cast<int64_t>(n);
    return static_cast<ssize_t>(n);
}

ssize_t FakeWrite(int fd, const void* buf, size_t count) {
    if (fd == 1 || fd == 2) return static_cast<ssize_t>(count);
    FakeFile* f = Usable(fd);
    if (f == nullptr) return Refuse<ssize_t>(EBADF);
    if (f->failWrite) return Refuse<ssize_t>(ENOSPC);
    if (f->shortWrite && count > 0) --count;
    size_t end = static_cast<size_t>(f->pos) + count;
    if (end > f->data.size()) f->data.resize(end);
    if (count) std::memcpy(f->data.data() + f->pos, buf, count);
    f->pos = static_cast<int64_t>(end);
    return static_cast<ssize_t>(count);
}

off_t FakeSeek(int fd, off_t offs, int whence) {
    FakeFile* f = Usable(fd);
    if (f == nullptr) return Refuse<off_t>(EBADF);
    bool query = offs == 0 && whence == SEEK_CUR;
    if (f->failSeek && !query) return Refuse<off_t>(EINVAL);
    int64_t base;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = f->pos;
            break;
        case SEEK_END:
            base = static_cast<int64_t>(f->data.size());
            break;
        default:
            return Refuse<off_t>(EINVAL);
    }
    int64_t pos = base + offs;
    if (pos < 0) return Refuse<off_t>(EINVAL);
    f->pos = pos;
    return pos;
}

// As Linux does: a failing close releases the file all the same.
int FakeClose(int fd) {
    FakeFile* f = Find(fd);
    if (f == nullptr) return Refuse(EBADF);
    bool failing = f->failClose && !f->held;
    *f = FakeFile{};
    return failing ? Refuse(EIO) : 0;
}

// The platform holds a released number: the placeholder's number takes it.
int FakeDup3(int fd, int target, int) {
    if (Find(fd) == nullptr) return Refuse(EBADF);
    int slot = target - kFirstHandle;
    if (slot < 0 || slot >= kMaxFiles) return Refuse(EBADF);
    files[slot] = FakeFile{};
    files[slot].open = true;
    files[slot].held = true;
    return target;
}

int FakeFsync(int fd) {
    return Find(fd) ? 0 : Refuse(EBADF);
}

int FakeFtruncate(int fd, off_t size) {
    FakeFile* f = Usable(fd);
    if (f == nullptr) return Refuse(EBADF);
    if (size < 0) return Refuse(EINVAL);
    f->data.resize(static_cast<size_t>(size));
    return 0;
}

int FakeFstat(int fd, struct stat* st) {
    FakeFile* f = Find(fd);
    if (f == nullptr) return Refuse(EBADF);
    *st = {};
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(f->data.size());
    return 0;
}

// Nobody else holds a record lock; this handle's own always succeed.
int FakeFcntl(int fd, int cmd, struct flock* lock) {
    if (Find(fd) == nullptr) return Refuse(EBADF);
    if (cmd == F_GETLK
#ifdef F_OFD_GETLK
        || cmd == F_OFD_GETLK
#endif
    )
        lock->l_type = F_UNLCK;
    return 0;
}

int FakeFlock(int fd, int) {
    FakeFile* f = Find(fd);
    if (f == nullptr) return Refuse(EBADF);
    return f->lockedByOther ? Refuse(EWOULDBLOCK) : 0;
}

int Ready(struct pollfd*, nfds_t n, int) {
    return static_cast<int>(n);
}
int NoTerminal(int) {
    return 0;
}
int NoEntry(const char*) {
    return Refuse(ENOENT);
}
int NoEntryAt(int, const char*, struct stat*, int) {
    return Refuse(ENOENT);
}
int NoRename(const char*, const char*) {
    return Refuse(ENOENT);
}
int NoRenameAt(int, const char*, int, const char*, unsigned) {
    return Refuse(ENOENT);
}
int NoAccess(const char*, int) {
    return Refuse(ENOENT);
}
int NoTimes(int, const char*, const struct timespec*, int) {
    return Refuse(ENOENT);
}
DIR* NoDirectory(const char*) {
    errno = ENOENT;
    return nullptr;
}
// Ten milliseconds pass at every reading.
int SteadyClock(clockid_t, struct timespec* now) {
    clockNs += 10000000;
    now->tv_sec = clockNs / 1000000000;
    now->tv_nsec = clockNs % 1000000000;
    return 0;
}
time_t FixedTime(time_t* now) {
    if (now != nullptr) *now = kFixedTime;
    return kFixedTime;
}
// The console's key services are the terminal's business, not the files':
// a key is always waiting, and it is the end of input.
int KeyWaiting() {
    return 1;
}
int EndOfInput() {
    return dos::kKeyEndOfInput;
}

// A wait passes at once: a run that waits for a held file (-w) or retries a
// lock would otherwise sleep a real second per try, and an input that asks
// for a long wait would stall the fuzzer.
unsigned NoWait(unsigned) {
    return 0;
}
int NoDelay(const struct timespec*, struct timespec* left) {
    if (left != nullptr) *left = timespec{};
    return 0;
}

}  // namespace

void Install() {
    dos::services = dos::services_default;
    dos::services.kbhit = KeyWaiting;
    dos::services.getch = EndOfInput;
    dos::OsCalls& os = dos::os;
    os = dos::os_default;
    os.open = FakeOpen;
    os.openat = FakeOpenAt;
    os.read = FakeRead;
    os.write = FakeWrite;
    os.lseek = FakeSeek;
    os.close = FakeClose;
    os.fsync = FakeFsync;
    os.ftruncate = FakeFtruncate;
    os.fcntl = FakeFcntl;
    os.flock = FakeFlock;
    os.dup3 = FakeDup3;
    os.poll = Ready;
    os.isatty = NoTerminal;
    os.fstat = FakeFstat;
    os.fstatat = NoEntryAt;
    os.unlink = NoEntry;
    os.rename = NoRename;
    os.renameat2 = NoRenameAt;
    os.access = NoAccess;
    os.utimensat = NoTimes;
    os.chdir = NoEntry;
    os.opendir = NoDirectory;
    os.clock_gettime = SteadyClock;
    os.time = FixedTime;
    os.sleep = NoWait;
    os.nanosleep = NoDelay;
    // getcwd, malloc and geteuid stay the system's own: resolution is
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
    return Refuse(EMFILE);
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
