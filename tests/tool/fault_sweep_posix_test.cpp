// The fault sweep of the work path. One run patches three event files with a
// log:
//
//     tornavel -l<dir>/run.log 7:30 <dir>/a.fd <dir>/b.fd <dir>/c.fd
//
// A first run in a child process counts and describes every call it makes,
// at both levels of the platform: the DOS services (every entry of dos::services,
// the heap's included) and, below them, the system's own calls (every entry
// of dos::os, walked by name). Then, for every call N of that run at one
// level and every way that call can fail, a child process runs the same
// command line with call N failing that way. Each child must end with a
// documented exit code and not by a signal, with no file handle and no file
// object left behind (and, in the sanitize build, no leak for LeakSanitizer,
// which changes the exit code), with every event file holding its old header
// or the new one and its other bytes unchanged, and with the report that the
// failing operation gives. A failing system call either makes the DOS
// service around it fail, and the run then ends as that failure demands, or
// the platform's own logic absorbs it (a retry, a wait, a lock test that
// cannot tell), and the run then ends as a run without a fault.
//
// Everything happens in forked children that call RunDriver themselves, so
// no test hook enters the program.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "support/sanitizer.h"
#ifdef TORNAVEL_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

#include "console/out.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "platform/primitives.h"
#include "support/child.h"
#include "support/temp_dir.h"
#include "tool/driver.h"

namespace {

// ---------------------------------------------------------------------------
// The calls of a run

// The DOS services, numbered in the order of their list.
enum Entry : uint8_t {
#define SWEEP_DOS_ENUM(entry, result, params, args) kDos_##entry,
    TORNAVEL_DOS_SERVICES(SWEEP_DOS_ENUM)
#undef SWEEP_DOS_ENUM
        kEntries
};

const char* const kEntryNames[kEntries] = {
#define SWEEP_DOS_NAME(entry, result, params, args) #entry,
    TORNAVEL_DOS_SERVICES(SWEEP_DOS_NAME)
#undef SWEEP_DOS_NAME
};

// What the list tells of each service: whether it can fail at all (one
// without a result cannot, nor can the clock, which counts from its first
// reading), and whether its result is a text written into the caller's
// buffer (null when the buffer is too small).
struct Traits {
    bool canFail;
    bool text;
};
constexpr Traits kTraits[kEntries] = {
#define SWEEP_DOS_TRAITS(entry, result, params, args)            \
    {!std::is_void<result>::value && kDos_##entry != kDos_clock, \
     std::is_same<result, char*>::value},
    TORNAVEL_DOS_SERVICES(SWEEP_DOS_TRAITS)
#undef SWEEP_DOS_TRAITS
};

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
    kCloseReleased,  // the system's close: the handle is released, then `err` is reported
    kShortWrite,     // the system's write: half of the bytes asked
};

struct Fault {
    Kind kind;
    int err;
    int32_t length;
};

// The level at which a child's call N fails: the DOS services or the
// system's own calls under them.
enum Level : uint8_t { kDosLevel, kOsLevel };

// The entries of the system's own table, numbered in the order of their list.
enum OsEntry : uint16_t {
#define SWEEP_OS_ENUM(entry, result, params, args) kOs_##entry,
    TORNAVEL_OS_CALLS(SWEEP_OS_ENUM)
#undef SWEEP_OS_ENUM
        kOsEntries
};

const char* const kOsNames[kOsEntries] = {
#define SWEEP_OS_NAME(entry, result, params, args) #entry,
    TORNAVEL_OS_CALLS(SWEEP_OS_NAME)
#undef SWEEP_OS_NAME
};

// One system call of a run, and the DOS service call it was made for.
struct OsCallRecord {
    OsEntry entry;
    int32_t dosCall;  // its index in the trace of DOS calls; -1: none
};

constexpr size_t kMaxCalls = 4096;

// State of one child.
struct Child {
    bool counting = false;
    Level level = kDosLevel;
    uint32_t calls = 0;    // DOS service calls so far
    uint32_t osCalls = 0;  // system calls so far
    uint32_t failAt = 0;   // 0: nothing fails; else the number of the call at `level`
    Fault fault{};
    int32_t currentDos = -1;  // the DOS service call in progress
    int32_t faultDos = -1;    // the DOS service call during which a system call failed
    bool faultDosFailed = false;
    Call trace[kMaxCalls];
    OsCallRecord osTrace[kMaxCalls];
    Target handleTarget[1024];
    std::set<int> fdsBefore;
    int reportFd = -1;
};
Child* child = nullptr;
dos::Services real;
dos::OsCalls realOs;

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
    return child->level == kDosLevel && n + 1 == child->failAt;
}

// The DOS service call that a wrapper makes to the real entry, just counted
// by Due: the system calls made while it runs belong to it, and when one of
// them was made to fail, the child notes whether the service failed.
class DosFrame {
  public:
    DosFrame()
        : outer_(child != nullptr ? child->currentDos : -1),
          index_(child != nullptr && child->counting ? static_cast<int32_t>(child->calls) - 1
                                                     : -1) {
        if (child != nullptr) child->currentDos = index_;
    }
    ~DosFrame() {
        if (child != nullptr) child->currentDos = outer_;
    }
    DosFrame(const DosFrame&) = delete;
    DosFrame& operator=(const DosFrame&) = delete;

    // The service's result `r`, which `failed` says is a failure.
    template <typename R>
    R Result(R r, bool failed) {
        if (child != nullptr && index_ >= 0 && child->faultDos == index_)
            child->faultDosFailed = failed;
        return r;
    }

  private:
    int32_t outer_;
    int32_t index_;
};

int FailWith(int err) {
    dos::set_error(err);
    return -1;
}

// ---------------------------------------------------------------------------
// The counting wrappers over every service, made from its list, so that no
// service can be missed

// What a service call works on: the first handle or name among its
// arguments (a buffer to be filled is neither), else something other.
Target TargetOf() {
    return kOther;
}
template <typename... A>
Target TargetOf(int handle, A...) {
    return TargetOfHandle(handle);
}
template <typename... A>
Target TargetOf(const char* path, A...) {
    return TargetOfPath(path);
}
template <typename T, typename... A>
Target TargetOf(T, A... rest) {
    return TargetOf(rest...);
}

// The trace's record of a call: its service and target, the count of a read
// or write, the origin and offset of a seek, the size of an allocation.
template <Entry E, typename... A>
Call CallOf(A... a) {
    const auto arg = std::make_tuple(a...);
    Call c{E, TargetOf(a...), 0, 0};
    if constexpr (E == kDos_read || E == kDos_write) {
        c.count = static_cast<int32_t>(std::get<2>(arg));
    } else if constexpr (E == kDos_lseek) {
        c.count = std::get<2>(arg);
        c.offs = std::get<1>(arg);
    } else if constexpr (E == kDos_malloc) {
        const size_t size = std::get<0>(arg);
        c.count = static_cast<int32_t>(size < INT32_MAX ? size : INT32_MAX);
    }
    return c;
}

// The service's result as call N fails: -1 (or null) with the fault's
// error; a refused sharing check for an open; a short read or write; no key
// waiting for kbhit, the end of input for getch, not a terminal for isatty.
template <Entry E, typename R, typename... A>
R Failure(R (*call)(A...), A... a) {
    const Fault& f = child->fault;
    if constexpr (E == kDos_sopen) {
        if (f.kind == kSharing) {
            FailWith(EACCES);
            dos::doserrno = dos::kDosErrSharingViolation;
            return -1;
        }
    }
    if constexpr (E == kDos_read || E == kDos_write) {
        if (f.kind == kShort) {
            const auto arg = std::make_tuple(a...);
            return call(std::get<0>(arg), std::get<1>(arg), static_cast<unsigned>(f.length));
        }
    }
    if constexpr (E == kDos_kbhit) {
        return 0;
    } else if constexpr (E == kDos_getch) {
        return dos::kKeyEndOfInput;
    } else if constexpr (E == kDos_isatty) {
        dos::set_error(f.err);
        return 0;
    } else if constexpr (std::is_pointer<R>::value) {
        FailWith(f.err);
        return nullptr;
    } else {
        return static_cast<R>(FailWith(f.err));
    }
}

// Whether the service's result `r` is a failure: a write failed that wrote
// less than it was given.
template <Entry E, typename R, typename... A>
bool Failed(R r, A... a) {
    if constexpr (E == kDos_write) {
        return r != static_cast<R>(std::get<2>(std::make_tuple(a...)));
    } else if constexpr (std::is_pointer<R>::value) {
        return r == nullptr;
    } else {
        return r < 0;
    }
}

// One service call: counted, failed when it is call N (one that cannot fail
// is only counted), else made with the system calls under it belonging to
// it. An open notes what its handle
// works on.
template <Entry E, typename R, typename... A>
R Wrap(R (*call)(A...), A... a) {
    constexpr bool kCanFail = kTraits[E].canFail;
    const Call c = CallOf<E>(a...);
    if (Due(c.entry, c.target, c.count, c.offs) && kCanFail) return Failure<E, R, A...>(call, a...);
    DosFrame frame;
    if constexpr (std::is_void<R>::value) {
        call(a...);
    } else {
        R r = call(a...);
        if constexpr (E == kDos_sopen) {
            if (r >= 0 && r < 1024) child->handleTarget[r] = c.target;
        }
        return frame.Result(r, Failed<E, R, A...>(r, a...));
    }
}

// The wrapper of a service's real entry, taking the service's arguments.
template <Entry E, typename R, typename... A>
auto WrapperOf(R (*call)(A...)) {
    return [call](A... a) -> R { return Wrap<E, R, A...>(call, a...); };
}

#define SWEEP_DOS_WRAPPER(entry, result, params, args)   \
    result DosWrap_##entry params {                      \
        return WrapperOf<kDos_##entry>(real.entry) args; \
    }
TORNAVEL_DOS_SERVICES(SWEEP_DOS_WRAPPER)
#undef SWEEP_DOS_WRAPPER

// The wrapper of the service named `name`.
dos::ServiceCall DosWrapperOf(const char* name) {
#define SWEEP_DOS_BY_NAME(entry, result, params, args) \
    if (std::strcmp(name, #entry) == 0) return reinterpret_cast<dos::ServiceCall>(DosWrap_##entry);
    TORNAVEL_DOS_SERVICES(SWEEP_DOS_BY_NAME)
#undef SWEEP_DOS_BY_NAME
    return nullptr;
}

// ---------------------------------------------------------------------------
// The counting wrappers over every entry of the system's own table, made
// from its list, so that no entry can be missed

// Counts a system call; true when it is the one that fails.
bool OsDue(OsEntry entry) {
    if (child == nullptr || !child->counting) return false;
    uint32_t n = child->osCalls++;
    if (n < kMaxCalls) child->osTrace[n] = OsCallRecord{entry, child->currentDos};
    if (child->level != kOsLevel || n + 1 != child->failAt) return false;
    child->faultDos = child->currentDos;
    return true;
}

// A system call's failure: errno set, and -1 (or null) returned.
template <typename R>
R OsFailure(int err) {
    errno = err;
    if constexpr (std::is_pointer<R>::value) {
        return nullptr;
    } else {
        return static_cast<R>(-1);
    }
}

// The failing call as the fault says: not made at all, or made (the system
// has done its work, a close has released its handle) and then reported as
// failed.
#define SWEEP_OS_WRAPPER(entry, result, params, args)                     \
    result OsWrap_##entry params {                                        \
        if (!OsDue(kOs_##entry)) return realOs.entry args;                \
        if (child->fault.kind == kCloseReleased) (void)realOs.entry args; \
        return OsFailure<result>(child->fault.err);                       \
    }
TORNAVEL_OS_CALLS(SWEEP_OS_WRAPPER)
#undef SWEEP_OS_WRAPPER

// The system's write, which can also fail by taking half of the bytes it is
// given, so that the platform's write loop must go on.
ssize_t OsWrite(int fd, const void* buf, size_t n) {
    if (!OsDue(kOs_write)) return realOs.write(fd, buf, n);
    if (child->fault.kind == kShortWrite) return realOs.write(fd, buf, n > 1 ? n / 2 : n);
    return OsFailure<ssize_t>(child->fault.err);
}

// The wrapper of the entry named `name`.
dos::OsCall OsWrapperOf(const char* name) {
#define SWEEP_OS_BY_NAME(entry, result, params, args) \
    if (std::strcmp(name, #entry) == 0) return reinterpret_cast<dos::OsCall>(OsWrap_##entry);
    TORNAVEL_OS_CALLS(SWEEP_OS_BY_NAME)
#undef SWEEP_OS_BY_NAME
    return nullptr;
}

void InstallWrappers() {
    // The DOS services and the system's own calls, both walked by name.
    real = dos::services;
    for (const char* name = dos::next_service_call(nullptr); name != nullptr;
         name = dos::next_service_call(name)) {
        if (dos::set_service_call(name, DosWrapperOf(name)) != 0) std::_Exit(201);
    }
    realOs = dos::os;
    for (const char* name = dos::next_os_call(nullptr); name != nullptr;
         name = dos::next_os_call(name)) {
        if (dos::set_os_call(name, OsWrapperOf(name)) != 0) std::_Exit(201);
    }
    dos::os.write = OsWrite;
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
    uint32_t calls;          // DOS service calls
    uint32_t osCalls;        // system calls
    int32_t leakedFd;        // the first handle left open, or -1
    int32_t liveObjects;     // file objects still registered in moFT
    int32_t leaks;           // LeakSanitizer found unreachable memory (sanitize build)
    int32_t faultDos;        // the DOS call around the failing system call, or -1
    int32_t faultDosFailed;  // 1 when that DOS call failed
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
    Verdict v{
        child->calls, child->osCalls, -1, 0, 0, child->faultDos, child->faultDosFailed ? 1 : 0};
#ifdef TORNAVEL_TEST_ASAN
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
    for (int i = 0; i < kMoFTSize && moFT[i].use != kMoFTNeverUsed; ++i)
        if (moFT[i].use == kMoFTInUse && moFT[i].file != &moStdout && moFT[i].file != &moStderr)
            ++v.liveObjects;
    WriteAll(child->reportFd, &v, sizeof v);
    uint32_t traced = child->calls < kMaxCalls ? child->calls : kMaxCalls;
    WriteAll(child->reportFd, child->trace, traced * sizeof(Call));
    uint32_t osTraced = child->osCalls < kMaxCalls ? child->osCalls : kMaxCalls;
    WriteAll(child->reportFd, child->osTrace, osTraced * sizeof(OsCallRecord));
    ::close(child->reportFd);
}

void RedirectTo(int fd, const std::string& path) {
    int f = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (f < 0) std::_Exit(200);
    ::dup2(f, fd);
    ::close(f);
}

[[noreturn]] void RunChild(const std::vector<std::string>& args, const std::string& dir,
                           Level level, uint32_t failAt, Fault fault, int reportFd) {
    RedirectTo(1, dir + "/out.txt");
    RedirectTo(2, dir + "/err.txt");
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::close(in);

    child = new Child();
    child->level = level;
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
    std::vector<OsCallRecord> osTrace;
    std::string out, err, log;
};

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

    Outcome Run(Level level, uint32_t failAt, Fault fault) {
        FreshFiles();
        Outcome o;
        ForkedChild child([&](int report) -> int {
            RunChild(Args(), dir.path().string(), level, failAt, fault, report);
        });
        if (!child.started()) return o;
        std::string report = child.ReadAll();
        o.exitCode = child.Wait();
        o.signal = child.signal();
        if (report.size() >= sizeof(Verdict)) {
            o.verdictSeen = true;
            std::memcpy(&o.verdict, report.data(), sizeof(Verdict));
            size_t calls = o.verdict.calls < kMaxCalls ? o.verdict.calls : kMaxCalls;
            size_t osCalls = o.verdict.osCalls < kMaxCalls ? o.verdict.osCalls : kMaxCalls;
            const char* at = report.data() + sizeof(Verdict);
            if (report.size() ==
                sizeof(Verdict) + calls * sizeof(Call) + osCalls * sizeof(OsCallRecord)) {
                o.trace.resize(calls);
                if (calls) std::memcpy(o.trace.data(), at, calls * sizeof(Call));
                o.osTrace.resize(osCalls);
                if (osCalls)
                    std::memcpy(o.osTrace.data(), at + calls * sizeof(Call),
                                osCalls * sizeof(OsCallRecord));
            }
        }
        o.out = FileContents(dir.File("out.txt"));
        o.err = FileContents(dir.File("err.txt"));
        o.log = FileContents(log);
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
        case kDos_sopen:
            faults.push_back({kFailErrno, ENOENT, 0});
            faults.push_back({kFailErrno, EACCES, 0});
            faults.push_back({kSharing, EACCES, 0});
            faults.push_back({kFailErrno, EMFILE, 0});
            break;
        case kDos_read:
            shorts(EIO);
            break;
        case kDos_write:
            shorts(ENOSPC);
            break;
        case kDos_lseek:
            faults.push_back({kFailErrno, EINVAL, 0});
            break;
        case kDos_close:
            faults.push_back({kFailErrno, EIO, 0});
            break;
        case kDos_fullpath:
            faults.push_back({kFailErrno, ENAMETOOLONG, 0});
            break;
        case kDos_malloc:
            faults.push_back({kFailErrno, ENOMEM, 0});
            break;
        case kDos_time:
            faults.push_back({kFailErrno, EOVERFLOW, 0});
            break;
        case kDos_isatty:
            faults.push_back({kFailErrno, ENOTTY, 0});
            break;
        default:
            // A current directory too long for its buffer.
            if (kTraits[c.entry].text) {
                faults.push_back({kFailErrno, ERANGE, 0});
            } else if (kTraits[c.entry].canFail) {
                faults.push_back({kFailErrno, EIO, 0});
            }
            break;
    }
    return faults;
}

// One way a system call fails, and whether the platform must absorb it (a
// retry, a wait, a test that goes on when it cannot tell) or let the DOS
// service around it fail.
struct OsFault {
    Fault fault;
    bool absorbed;
};

// The ways one system call of this run can fail, by the entry's name and
// the DOS service it is made for.
std::vector<OsFault> OsFaultsOf(OsEntry entry, Entry service) {
    const std::string name = kOsNames[entry];
    if (name == "open")
        return {{{kFailErrno, ENOENT, 0}, false},
                {{kFailErrno, EACCES, 0}, false},
                {{kFailErrno, EMFILE, 0}, false}};
    if (name == "read") return {{{kFailErrno, EIO, 0}, false}, {{kFailErrno, EINTR, 0}, true}};
    if (name == "write")
        return {{{kFailErrno, ENOSPC, 0}, false},
                {{kFailErrno, EINTR, 0}, true},
                {{kFailErrno, EAGAIN, 0}, true},
                {{kShortWrite, 0, 0}, true}};
    // Linux releases the handle whatever close reports; EINTR is no failure.
    // The one close inside an open, of the folder that the superuser's open
    // of a log looks into, loses nothing: that open goes on.
    if (name == "close")
        return {{{kCloseReleased, EIO, 0}, service == kDos_sopen},
                {{kCloseReleased, EINTR, 0}, true}};
    if (name == "flock")
        return {{{kFailErrno, EWOULDBLOCK, 0}, false}, {{kFailErrno, ENOLCK, 0}, false}};
    // The write lock that a deny-mode open holds: refused by another
    // program, failing, or unknown to the kernel (no fallback to the process
    // locks, which another handle's close would drop), the open fails.
    if (name == "fcntl")
        return {{{kFailErrno, EAGAIN, 0}, false},
                {{kFailErrno, EIO, 0}, false},
                {{kFailErrno, EINVAL, 0}, false}};
    // The superuser's tests of a file (its kind, a read-only file) and of a
    // log's folder: a status that cannot be read refuses the file, since
    // what cannot be checked is not written.
    if (name == "fstat") return {{{kFailErrno, EIO, 0}, false}};
    // The clock cannot fail; it counts from its first reading.
    if (name == "clock_gettime") return {{{kFailErrno, EINVAL, 0}, true}};
    if (name == "geteuid" || name == "sleep") return {};  // cannot fail
    return {{{kFailErrno, EIO, 0}, false}};
}

std::string Describe(uint32_t n, const Call& c, const Fault& f) {
    char text[160];
    const char* kind = f.kind == kShort ? "short" : f.kind == kSharing ? "sharing" : "errno";
    std::snprintf(text, sizeof text, "call %u: %s on '%c' (count %d, offs %d), %s %d/%d", n,
                  kEntryNames[c.entry], c.target, c.count, c.offs, kind, f.err, f.length);
    return text;
}

std::string DescribeOs(uint32_t n, const OsCallRecord& r, const Fault& f) {
    char text[160];
    const char* kind = f.kind == kCloseReleased ? "released, then errno"
                       : f.kind == kShortWrite  ? "half written"
                                                : "errno";
    std::snprintf(text, sizeof text, "system call %u: %s (in DOS call %d), %s %d", n,
                  kOsNames[r.entry], r.dosCall + 1, kind, f.err);
    return text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The exit code that the failing call must give: the stage at which it stops
// the event file it works on; a failure anywhere else changes no file's
// result. Out of memory ends the run with 255 (252 for a file buffer).
void ExpectExitCode(const Outcome& o, const Call& c, const Fault& f, const std::string& what) {
    if (c.entry == kDos_malloc) {
        EXPECT_TRUE(o.exitCode == 255 || o.exitCode == 252) << what << ": exit " << o.exitCode;
        return;
    }
    int expected = 0;
    if (c.target == kEvent) {
        switch (c.entry) {
            case kDos_sopen:
            case kDos_fullpath:
                expected = 1;
                break;
            case kDos_read:
                expected = 2;
                break;
            case kDos_lseek:
                expected = c.count == 0 ? 4 : 0;
                break;
            case kDos_write:
                expected = 5;
                break;
            case kDos_close:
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
        case kDos_sopen:
            onStderr("Open-F can't open");
            if (f.kind == kSharing) {
                onStderr("(errno 13, ");
                onStderr("  (held by another program; -wSECONDS waits for it)\n");
            }
            if (c.target == kLog) onStderr("can't open " + logPath + " as logfile");
            break;
        case kDos_read:
            if (f.kind == kShort)
                onStderr("ERROR! can't read 7 bytes from ");
            else
                onStderr("Read-F can't read");
            break;
        case kDos_write:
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
        case kDos_lseek:
            if (c.count == 0) onStderr("Seek-F can't seek");
            break;
        case kDos_close:
            onStderr("Close-F can't close");
            break;
        case kDos_commit:
            onStderr("Commit-F can't commit");
            break;
        case kDos_malloc:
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
    Outcome dry = Run(kDosLevel, 0, Fault{});
    ASSERT_TRUE(dry.verdictSeen) << dry.err;
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    ASSERT_EQ(dry.verdict.leakedFd, -1);
    ASSERT_EQ(dry.verdict.leaks, 0) << dry.err;
    ASSERT_LT(dry.verdict.calls, kMaxCalls);
    ASSERT_EQ(dry.trace.size(), dry.verdict.calls);
    for (const char* name : kEventNames) ASSERT_EQ(dir.Read(name).substr(0, 7), kNewHeader);
    // The run works on all three files and on the log.
    int eventWrites = 0;
    for (const Call& c : dry.trace) eventWrites += c.entry == kDos_write && c.target == kEvent;
    ASSERT_EQ(eventWrites, 3);

    int runs = 0;
    for (uint32_t n = 1; n <= dry.verdict.calls; ++n) {
        const Call& call = dry.trace[n - 1];
        for (const Fault& fault : FaultsOf(call)) {
            std::string what = Describe(n, call, fault);
            Outcome o = Run(kDosLevel, n, fault);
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

// The same run with each of the system's own calls failing in turn, under
// the real logic of the platform layer.
TEST_P(FaultSweep, EverySystemCallFailingInTurnEndsTheRunCleanly) {
    Outcome dry = Run(kOsLevel, 0, Fault{});
    ASSERT_TRUE(dry.verdictSeen) << dry.err;
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    ASSERT_EQ(dry.verdict.leakedFd, -1);
    ASSERT_LT(dry.verdict.osCalls, kMaxCalls);
    ASSERT_EQ(dry.osTrace.size(), dry.verdict.osCalls);
    // Every system call of the run is made for a DOS service, but the status
    // test of the zone's file at start-up (tzset), which keeps a FIFO from
    // the C library.
    for (const OsCallRecord& r : dry.osTrace)
        if (r.entry != kOs_fstatat)
            ASSERT_GE(r.dosCall, 0) << kOsNames[r.entry] << " outside the DOS services";

    int runs = 0, absorbed = 0;
    for (uint32_t n = 1; n <= dry.verdict.osCalls; ++n) {
        const OsCallRecord& rec = dry.osTrace[n - 1];
        // kEntries: the zone's status test, made for no DOS service.
        if (rec.dosCall >= 0) ASSERT_LT(static_cast<size_t>(rec.dosCall), dry.trace.size());
        const Entry service = rec.dosCall >= 0 ? dry.trace[rec.dosCall].entry : kEntries;
        for (const OsFault& row : OsFaultsOf(rec.entry, service)) {
            const Fault& fault = row.fault;
            std::string what = DescribeOs(n, rec, fault);
            Outcome o = Run(kOsLevel, n, fault);
            ++runs;
            ASSERT_EQ(o.signal, 0) << what << ": ended by signal " << o.signal << "\n" << o.err;
            ASSERT_TRUE(o.verdictSeen) << what << ": the child did not reach its exit\n" << o.err;
            if (rec.dosCall < 0) {
                // The zone's status test: a zone that cannot be looked at
                // is not one that would block; the run goes on unchanged.
                ++absorbed;
                EXPECT_EQ(o.exitCode, 0) << what << ": exit " << o.exitCode << "\n" << o.err;
                EXPECT_EQ(o.verdict.leakedFd, -1) << what << ": a handle was left open";
                EXPECT_EQ(o.verdict.liveObjects, 0) << what << ": a file object was left";
                EXPECT_EQ(o.verdict.leaks, 0) << what << ": memory was left behind";
                for (const char* name : kEventNames)
                    EXPECT_EQ(dir.Read(name).substr(0, 7), kNewHeader) << what << ": " << name;
                ExpectEventFiles(dir, what);
                continue;
            }
            ASSERT_EQ(o.verdict.faultDos, rec.dosCall) << what << ": the run went another way";
            ASSERT_LT(static_cast<size_t>(rec.dosCall), o.trace.size()) << what;
            EXPECT_EQ(o.verdict.leakedFd, -1) << what << ": a handle was left open";
            EXPECT_EQ(o.verdict.liveObjects, 0) << what << ": a file object was left";
            EXPECT_EQ(o.verdict.leaks, 0) << what << ": memory was left behind";
            ExpectEventFiles(dir, what);
            const Call& service = o.trace[rec.dosCall];
            EXPECT_EQ(o.verdict.faultDosFailed != 0, !row.absorbed)
                << what
                << (row.absorbed ? ": the platform let the DOS service fail"
                                 : ": the platform hid the failure");
            if (o.verdict.faultDosFailed) {
                // The DOS service failed: the run ends as that failure demands.
                std::string how = what + ", so " + Describe(rec.dosCall + 1, service, fault);
                ExpectExitCode(o, service, Fault{kFailErrno, fault.err, 0}, how);
                ExpectReport(o, service, Fault{kFailErrno, fault.err, 0}, log,
                             GetParam().debugQuiet, how);
            } else {
                // The platform absorbed it: the run is one without a fault.
                ++absorbed;
                EXPECT_EQ(o.exitCode, 0) << what << ": absorbed, yet exit " << o.exitCode;
                for (const char* name : kEventNames)
                    EXPECT_EQ(dir.Read(name).substr(0, 7), kNewHeader) << what << ": " << name;
            }
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << what << "\n--- stdout:\n" << o.out << "--- stderr:\n" << o.err;
                return;
            }
        }
    }
    RecordProperty("system_calls", static_cast<int>(dry.verdict.osCalls));
    RecordProperty("runs", runs);
    RecordProperty("absorbed", absorbed);
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultSweep,
                         ::testing::Values(Shape{"Plain", false}, Shape{"DebugQuiet", true}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
