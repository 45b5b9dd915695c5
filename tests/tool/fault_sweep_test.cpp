// The fault sweep of the work path. One run patches three event files with a
// log:
//
//     tornavel -l<dir>/run.log 7:30 <dir>/a.fd <dir>/b.fd <dir>/c.fd
//
// A first run in a child process counts and describes every platform call
// it makes (every entry of dos::sys, the heap's included). Then, for every
// call N of that run and every way that call can fail, a child process runs
// the same command line with call N failing that way. Each child must end
// with a documented exit code and not by a signal, with no file handle and
// no file object left behind (and, in the sanitize build, no leak for
// LeakSanitizer, which changes the exit code), with every event file holding
// its old header or the new one and its other bytes unchanged, and with the
// report that the failing operation gives.
//
// Everything happens in forked children that call RunDriver themselves, so
// no test hook enters the program.
#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SWEEP_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SWEEP_LEAK_CHECK 1
#endif
#ifdef SWEEP_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include "console/out.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "platform/posix/posix.h"
#include "support/temp_dir.h"
#include "tool/driver.h"

namespace {

// ---------------------------------------------------------------------------
// The calls of a run

enum Entry : uint8_t {
    kSopen,
    kRead,
    kWrite,
    kLseek,
    kClose,
    kCommit,
    kUnlink,
    kRename,
    kAccess,
    kStat,
    kFstat,
    kUtime,
    kChsize,
    kLocking,
    kFullpath,
    kGetcwd,
    kFindfirst,
    kFindnext,
    kFindclose,
    kKbhit,
    kGetch,
    kIsatty,
    kClock,
    kTime,
    kMalloc,
    kChdir,
    kGetdcwd,
    kEntries
};

const char* const kEntryNames[kEntries] = {
    "sopen",    "read",   "write",     "lseek",    "close",     "commit", "unlink",
    "rename",   "access", "stat",      "fstat",    "utime",     "chsize", "locking",
    "fullpath", "getcwd", "findfirst", "findnext", "findclose", "kbhit",  "getch",
    "isatty",   "clock",  "time",      "malloc",   "chdir",     "getdcwd"};

// What a call works on: an event file, the log, standard output, standard
// error, the program's own path, or something else.
enum Target : char {
    kEvent = 'e',
    kLog = 'l',
    kStdout = 'o',
    kStderr = 'r',
    kProgram = 'p',
    kOther = '-'
};

struct Call {
    Entry entry;
    Target target;
    int32_t count;  // read/write count, seek origin
    int32_t offs;   // seek offset
};

// How call N fails.
enum Kind : uint8_t {
    kFailErrno,      // -1 (or null) with `err`
    kSharing,        // sopen: loses the sharing check (EACCES, DOS error 32)
    kShort,          // read/write: `length` bytes of those asked
    kCloseReleased,  // close: the handle is released, then EIO is reported
};

struct Fault {
    Kind kind;
    int err;
    int32_t length;
};

constexpr size_t kMaxCalls = 4096;

// State of one child.
struct Child {
    bool counting = false;
    uint32_t calls = 0;
    uint32_t failAt = 0;  // 0: nothing fails
    Fault fault{};
    Call trace[kMaxCalls];
    Target handleTarget[1024];
    std::set<int> fdsBefore;
    int reportFd = -1;
};
Child* child = nullptr;
dos::Syscalls real;

Target TargetOfHandle(int handle) {
    if (handle == 1) return kStdout;
    if (handle == 2) return kStderr;
    if (handle >= 0 && handle < 1024) return child->handleTarget[handle];
    return kOther;
}

bool EndsWith(const char* text, const char* tail) {
    size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

Target TargetOfPath(const char* path) {
    if (path == nullptr) return kOther;
    if (EndsWith(path, ".fd")) return kEvent;
    if (EndsWith(path, ".log")) return kLog;
    if (EndsWith(path, "tornavel")) return kProgram;
    return kOther;
}

// Counts the call; true when it is the one that fails.
bool Due(Entry entry, Target target, int32_t count = 0, int32_t offs = 0) {
    if (child == nullptr || !child->counting) return false;
    uint32_t n = child->calls++;
    if (n < kMaxCalls) child->trace[n] = Call{entry, target, count, offs};
    return n + 1 == child->failAt;
}

int FailWith(int err) {
    dos::set_error(err);
    return -1;
}

// ---------------------------------------------------------------------------
// The counting wrappers over every entry

int WSopen(const char* path, unsigned oflag, unsigned shflag, unsigned pmode) {
    Target t = TargetOfPath(path);
    if (Due(kSopen, t)) {
        if (child->fault.kind == kSharing) {
            FailWith(EACCES);
            dos::doserrno = dos::kDosErrSharingViolation;
            return -1;
        }
        return FailWith(child->fault.err);
    }
    int h = real.sopen(path, oflag, shflag, pmode);
    if (h >= 0 && h < 1024) child->handleTarget[h] = t;
    return h;
}

int WRead(int handle, void* buf, unsigned count) {
    if (Due(kRead, TargetOfHandle(handle), static_cast<int32_t>(count))) {
        if (child->fault.kind == kShort)
            return real.read(handle, buf, static_cast<unsigned>(child->fault.length));
        return FailWith(child->fault.err);
    }
    return real.read(handle, buf, count);
}

int WWrite(int handle, const void* buf, unsigned count) {
    if (Due(kWrite, TargetOfHandle(handle), static_cast<int32_t>(count))) {
        if (child->fault.kind == kShort)
            return real.write(handle, buf, static_cast<unsigned>(child->fault.length));
        return FailWith(child->fault.err);
    }
    return real.write(handle, buf, count);
}

int32_t WLseek(int handle, int32_t offs, int org) {
    if (Due(kLseek, TargetOfHandle(handle), org, offs)) return FailWith(child->fault.err);
    return real.lseek(handle, offs, org);
}

int WClose(int handle) {
    Target t = TargetOfHandle(handle);
    if (Due(kClose, t)) {
        // As the platform's close fails: the system has released the handle,
        // and the platform holds its number until it is closed again.
        real.close(handle);
        dos::native::hold_handle(handle);
        return FailWith(child->fault.err);
    }
    return real.close(handle);
}

int WCommit(int handle) {
    if (Due(kCommit, TargetOfHandle(handle))) return FailWith(child->fault.err);
    return real.commit(handle);
}

int WUnlink(const char* path) {
    if (Due(kUnlink, TargetOfPath(path))) return FailWith(child->fault.err);
    return real.unlink(path);
}

int WRename(const char* from, const char* to) {
    if (Due(kRename, TargetOfPath(from))) return FailWith(child->fault.err);
    return real.rename(from, to);
}

int WAccess(const char* path, int mode) {
    if (Due(kAccess, TargetOfPath(path))) return FailWith(child->fault.err);
    return real.access(path, mode);
}

int WStat(const char* path, dos::Stat* rec) {
    if (Due(kStat, TargetOfPath(path))) return FailWith(child->fault.err);
    return real.stat(path, rec);
}

int WFstat(int handle, dos::Stat* rec) {
    if (Due(kFstat, TargetOfHandle(handle))) return FailWith(child->fault.err);
    return real.fstat(handle, rec);
}

int WUtime(const char* path, const dos::UtimBuf* times) {
    if (Due(kUtime, TargetOfPath(path))) return FailWith(child->fault.err);
    return real.utime(path, times);
}

int WChsize(int handle, int32_t size) {
    if (Due(kChsize, TargetOfHandle(handle))) return FailWith(child->fault.err);
    return real.chsize(handle, size);
}

int WLocking(int handle, int mode, int32_t count) {
    if (Due(kLocking, TargetOfHandle(handle))) return FailWith(child->fault.err);
    return real.locking(handle, mode, count);
}

char* WFullpath(char* buf, const char* path, size_t size) {
    if (Due(kFullpath, TargetOfPath(path))) {
        FailWith(child->fault.err);
        return nullptr;
    }
    return real.fullpath(buf, path, size);
}

char* WGetcwd(char* buf, size_t size) {
    if (Due(kGetcwd, kOther)) {
        FailWith(child->fault.err);
        return nullptr;
    }
    return real.getcwd(buf, size);
}

int WFindfirst(const char* pattern, unsigned attrib, dos::FindData* rec) {
    if (Due(kFindfirst, kOther)) return FailWith(child->fault.err);
    return real.findfirst(pattern, attrib, rec);
}

int WFindnext(dos::FindData* rec) {
    if (Due(kFindnext, kOther)) return FailWith(child->fault.err);
    return real.findnext(rec);
}

void WFindclose(dos::FindData* rec) {
    Due(kFindclose, kOther);  // cannot fail
    real.findclose(rec);
}

int WKbhit() {
    if (Due(kKbhit, kOther)) return 0;
    return real.kbhit();
}

int WGetch() {
    if (Due(kGetch, kOther)) return 0x1A;  // the end of input
    return real.getch();
}

int WIsatty(int handle) {
    if (Due(kIsatty, TargetOfHandle(handle))) {
        dos::set_error(child->fault.err);
        return 0;
    }
    return real.isatty(handle);
}

int32_t WClock() {
    Due(kClock, kOther);  // cannot fail
    return real.clock();
}

int64_t WTime() {
    if (Due(kTime, kOther)) return FailWith(child->fault.err);
    return real.time();
}

void* WMalloc(size_t size) {
    if (Due(kMalloc, kOther, static_cast<int32_t>(size < INT32_MAX ? size : INT32_MAX))) {
        dos::set_error(ENOMEM);
        return nullptr;
    }
    return real.malloc(size);
}

int WChdir(const char* path) {
    if (Due(kChdir, kOther)) return FailWith(child->fault.err);
    return real.chdir(path);
}

char* WGetdcwd(int drive, char* buf, size_t size) {
    if (Due(kGetdcwd, kOther)) {
        FailWith(child->fault.err);
        return nullptr;
    }
    return real.getdcwd(drive, buf, size);
}

void InstallWrappers() {
    real = dos::sys;
    dos::sys = dos::Syscalls{
        WSopen,     WRead,  WWrite, WLseek,  WClose,   WCommit,   WUnlink, WRename,    WAccess,
        WStat,      WFstat, WUtime, WChsize, WLocking, WFullpath, WGetcwd, WFindfirst, WFindnext,
        WFindclose, WKbhit, WGetch, WIsatty, WClock,   WTime,     WMalloc, WChdir,     WGetdcwd};
}

// ---------------------------------------------------------------------------
// The child process

std::set<int> OpenFds() {
    std::set<int> fds;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return fds;
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        int fd = std::atoi(e->d_name);
        if (fd != own) fds.insert(fd);
    }
    closedir(d);
    return fds;
}

// What the child reports to the parent through a pipe, at its exit.
struct Verdict {
    uint32_t calls;
    int32_t leakedFd;     // the first handle left open, or -1
    int32_t liveObjects;  // file objects still registered in moFT
    int32_t leaks;        // LeakSanitizer found unreachable memory (sanitize build)
};

void WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n <= 0) return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// Runs at the child's exit, whichever way the run ended (a return from
// RunDriver or the program's own exit): every file it opened must be closed
// by then.
void ChildAtExit() {
    child->counting = false;
    Verdict v{child->calls, -1, 0, 0};
#ifdef SWEEP_LEAK_CHECK
    // Memory that nothing reaches any more, reported into the child's
    // standard error. The check at the very end of the process would only
    // change the exit code, into one the run may give by itself.
    v.leaks = __lsan_do_recoverable_leak_check();
#endif
    for (int fd : OpenFds()) {
        if (child->fdsBefore.count(fd) == 0) {
            v.leakedFd = fd;
            break;
        }
    }
    for (int i = 0; i < kMoFTSize && moFT[i].use != 0; ++i)
        if (moFT[i].use == 2 && moFT[i].file != &moStdout && moFT[i].file != &moStderr)
            ++v.liveObjects;
    WriteAll(child->reportFd, &v, sizeof v);
    uint32_t traced = child->calls < kMaxCalls ? child->calls : kMaxCalls;
    WriteAll(child->reportFd, child->trace, traced * sizeof(Call));
    ::close(child->reportFd);
}

void RedirectTo(int fd, const std::string& path) {
    int f = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (f < 0) std::_Exit(200);
    ::dup2(f, fd);
    ::close(f);
}

[[noreturn]] void RunChild(const std::vector<std::string>& args, const std::string& dir,
                           uint32_t failAt, Fault fault, int reportFd) {
    RedirectTo(1, dir + "/out.txt");
    RedirectTo(2, dir + "/err.txt");
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::close(in);

    child = new Child();
    child->failAt = failAt;
    child->fault = fault;
    child->reportFd = reportFd;
    for (Target& t : child->handleTarget) t = kOther;
    child->fdsBefore = OpenFds();
    std::atexit(ChildAtExit);

    std::vector<std::string> store(args);
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    InstallWrappers();
    child->counting = true;
    int result = RunDriver(static_cast<int>(store.size()), argv.data());
    child->counting = false;
    std::exit(result);
}

// ---------------------------------------------------------------------------
// The parent

struct Outcome {
    int exitCode = -1;
    int signal = 0;
    bool verdictSeen = false;
    Verdict verdict{};
    std::vector<Call> trace;
    std::string out, err, log;
};

std::string ReadFile(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

const std::string kTail = "rest of the event file: never touched\n";
const std::string kOldHeader("\x40\x80\x2A\x06\x00\x00\x01", 7);
const std::string kNewHeader("\x40\x80\x2A\x07\x1E\x00\x01", 7);  // 07:30
const char* const kEventNames[] = {"a.fd", "b.fd", "c.fd"};

// The command lines swept: the plain run, and one with the debug level
// raised (longer reports) and quiet mode (standard output off the channels).
struct Shape {
    const char* name;
    bool debugQuiet;
};

void PrintTo(const Shape& shape, std::ostream* os) {
    *os << shape.name;
}

class FaultSweep : public ::testing::TestWithParam<Shape> {
  protected:
    TempDir dir;
    std::string log = dir.File("run.log");

    std::vector<std::string> Args() const {
        std::vector<std::string> args{"tornavel"};
        if (GetParam().debugQuiet) args.insert(args.end(), {"-+", "-q"});
        args.insert(args.end(),
                    {"-l" + log, "7:30", dir.File("a.fd"), dir.File("b.fd"), dir.File("c.fd")});
        return args;
    }

    void FreshFiles() {
        for (const char* name : kEventNames) dir.Write(name, kOldHeader + kTail);
        std::remove(log.c_str());
    }

    Outcome Run(uint32_t failAt, Fault fault) {
        FreshFiles();
        Outcome o;
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return o;
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeFds[0]);
            RunChild(Args(), dir.path().string(), failAt, fault, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        std::string report;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
            report.append(buf, static_cast<size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
        if (report.size() >= sizeof(Verdict)) {
            o.verdictSeen = true;
            std::memcpy(&o.verdict, report.data(), sizeof(Verdict));
            size_t calls = (report.size() - sizeof(Verdict)) / sizeof(Call);
            o.trace.resize(calls);
            if (calls)
                std::memcpy(o.trace.data(), report.data() + sizeof(Verdict), calls * sizeof(Call));
        }
        o.out = ReadFile(dir.File("out.txt"));
        o.err = ReadFile(dir.File("err.txt"));
        o.log = ReadFile(log);
        return o;
    }
};

// The ways one call can fail.
std::vector<Fault> FaultsOf(const Call& c) {
    std::vector<Fault> faults;
    auto shorts = [&](int err) {
        faults.push_back({kFailErrno, err, 0});
        // Every shorter count for a small transfer; the ends and the middle
        // of a larger one.
        if (c.count <= 8) {
            for (int32_t n = 0; n < c.count; ++n) faults.push_back({kShort, 0, n});
        } else {
            for (int32_t n : {0, c.count / 2, c.count - 1}) faults.push_back({kShort, 0, n});
        }
    };
    switch (c.entry) {
        case kSopen:
            faults.push_back({kFailErrno, ENOENT, 0});
            faults.push_back({kFailErrno, EACCES, 0});
            faults.push_back({kSharing, EACCES, 0});
            faults.push_back({kFailErrno, EMFILE, 0});
            break;
        case kRead:
            shorts(EIO);
            break;
        case kWrite:
            shorts(ENOSPC);
            break;
        case kLseek:
            faults.push_back({kFailErrno, EINVAL, 0});
            break;
        case kClose:
            faults.push_back({kCloseReleased, EIO, 0});
            break;
        case kFullpath:
            faults.push_back({kFailErrno, ENAMETOOLONG, 0});
            break;
        case kGetcwd:
        case kGetdcwd:
            faults.push_back({kFailErrno, ERANGE, 0});
            break;
        case kMalloc:
            faults.push_back({kFailErrno, ENOMEM, 0});
            break;
        case kTime:
            faults.push_back({kFailErrno, EOVERFLOW, 0});
            break;
        case kIsatty:
            faults.push_back({kFailErrno, ENOTTY, 0});
            break;
        case kClock:
        case kFindclose:
            break;  // these cannot fail
        default:
            faults.push_back({kFailErrno, EIO, 0});
            break;
    }
    return faults;
}

std::string Describe(uint32_t n, const Call& c, const Fault& f) {
    char text[160];
    const char* kind = f.kind == kShort ? "short" : f.kind == kSharing ? "sharing" : "errno";
    std::snprintf(text, sizeof text, "call %u: %s on '%c' (count %d, offs %d), %s %d/%d", n,
                  kEntryNames[c.entry], c.target, c.count, c.offs, kind, f.err, f.length);
    return text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The exit code that the failing call must give: the stage at which it stops
// the event file it works on; a failure anywhere else changes no file's
// result. Out of memory ends the run with 255 (252 for a file buffer).
void ExpectExitCode(const Outcome& o, const Call& c, const Fault& f, const std::string& what) {
    if (c.entry == kMalloc) {
        EXPECT_TRUE(o.exitCode == 255 || o.exitCode == 252) << what << ": exit " << o.exitCode;
        return;
    }
    int expected = 0;
    if (c.target == kEvent) {
        switch (c.entry) {
            case kSopen:
            case kFullpath:
                expected = 1;
                break;
            case kRead:
                expected = 2;
                break;
            case kLseek:
                expected = c.count == 0 ? 4 : 0;
                break;
            case kWrite:
                expected = 5;
                break;
            case kClose:
                expected = 6;
                break;
            default:
                break;
        }
    }
    (void)f;
    EXPECT_EQ(o.exitCode, expected) << what;
}

// The report that the failing operation prints, where it goes.
void ExpectReport(const Outcome& o, const Call& c, const Fault& f, const std::string& logPath,
                  bool quiet, const std::string& what) {
    auto onStderr = [&](const std::string& text) {
        EXPECT_TRUE(Contains(o.err, text)) << what << ": no \"" << text << "\" on stderr:\n"
                                           << o.err;
    };
    switch (c.entry) {
        case kSopen:
            onStderr("Open-F can't open");
            if (f.kind == kSharing) onStderr("(errno 13, ");
            if (c.target == kLog) onStderr("can't open " + logPath + " as logfile");
            break;
        case kRead:
            if (f.kind == kShort)
                onStderr("ERROR! can't read 7 bytes from ");
            else
                onStderr("Read-F can't read");
            break;
        case kWrite:
            if (c.target == kStderr) {
                // The error console itself failed: its report reaches the
                // other channels, standard output (unless quiet) and the log.
                if (!quiet) {
                    EXPECT_TRUE(Contains(o.out, "Write-F can't write")) << what << ":\n" << o.out;
                }
                EXPECT_TRUE(Contains(o.log, "Write-F can't write")) << what << ":\n" << o.log;
            } else {
                onStderr("Write-F can't write");
            }
            break;
        case kLseek:
            if (c.count == 0) onStderr("Seek-F can't seek");
            break;
        case kClose:
            onStderr("Close-F can't close");
            break;
        case kCommit:
            onStderr("Commit-F can't commit");
            break;
        case kMalloc:
            onStderr("DOOM! (Damned, Out Of Memory)");
            if (o.exitCode == 252) onStderr("(while creating object for file");
            break;
        default:
            break;
    }
}

void ExpectEventFiles(const TempDir& dir, const std::string& what) {
    for (const char* name : kEventNames) {
        std::string bytes = dir.Read(name);
        ASSERT_EQ(bytes.size(), kOldHeader.size() + kTail.size()) << what << ": " << name;
        std::string header = bytes.substr(0, 7);
        EXPECT_TRUE(header == kOldHeader || header == kNewHeader)
            << what << ": " << name << " has a header that is neither the old nor the new one";
        EXPECT_EQ(bytes.substr(7), kTail) << what << ": " << name;
    }
}

TEST_P(FaultSweep, EveryCallFailingInTurnEndsTheRunCleanly) {
    Outcome dry = Run(0, Fault{});
    ASSERT_TRUE(dry.verdictSeen) << dry.err;
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    ASSERT_EQ(dry.verdict.leakedFd, -1);
    ASSERT_EQ(dry.verdict.leaks, 0) << dry.err;
    ASSERT_LT(dry.verdict.calls, kMaxCalls);
    ASSERT_EQ(dry.trace.size(), dry.verdict.calls);
    for (const char* name : kEventNames) ASSERT_EQ(dir.Read(name).substr(0, 7), kNewHeader);
    // The run works on all three files and on the log.
    int eventWrites = 0;
    for (const Call& c : dry.trace) eventWrites += c.entry == kWrite && c.target == kEvent;
    ASSERT_EQ(eventWrites, 3);

    int runs = 0;
    for (uint32_t n = 1; n <= dry.verdict.calls; ++n) {
        const Call& call = dry.trace[n - 1];
        for (const Fault& fault : FaultsOf(call)) {
            std::string what = Describe(n, call, fault);
            Outcome o = Run(n, fault);
            ++runs;
            ASSERT_EQ(o.signal, 0) << what << ": ended by signal " << o.signal << "\n" << o.err;
            ASSERT_TRUE(o.verdictSeen) << what << ": the child did not reach its exit\n" << o.err;
            EXPECT_EQ(o.verdict.leakedFd, -1) << what << ": a handle was left open";
            EXPECT_EQ(o.verdict.liveObjects, 0) << what << ": a file object was left";
            EXPECT_EQ(o.verdict.leaks, 0) << what << ": memory was left behind";
            ExpectExitCode(o, call, fault, what);
            ExpectReport(o, call, fault, log, GetParam().debugQuiet, what);
            ExpectEventFiles(dir, what);
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << what << "\n--- stdout:\n" << o.out << "--- stderr:\n" << o.err;
                return;
            }
        }
    }
    RecordProperty("calls", static_cast<int>(dry.verdict.calls));
    RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultSweep,
                         ::testing::Values(Shape{"Plain", false}, Shape{"DebugQuiet", true}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

#endif  // !_WIN32
