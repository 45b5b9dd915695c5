// Runs that meet on the same event file: the deny-write sharing of the open
// keeps the header whole.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/child.h"
#else
#include <windows.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_util.h"

namespace {

using cli::Changing;
using cli::EndsWork;
using cli::EventBytes;
using cli::HeldLine;
using cli::Tornavel;
using cli::WithTime;

// The report of an open refused by another process's sharing, with the DOS
// error number that the debug level shows, and the line that names the file
// as held.
std::string SharingViolation(const std::string& path) {
    return "Tornavel: error: file \"" + path +
           "\" Open-F can't open\n  handle -1, pos 0x000000\n"
           "  oflag 0x8002, shflag 0x0020, pmode 0x0180\n  (errno " +
           std::to_string(EACCES) + ", " + std::strerror(EACCES) + "  (_doserrno: 32))\n" +
           HeldLine();
}

// The same at debug level 0: the report's two lines and the held line.
std::string Held(const std::string& path) {
    return cli::OpenFailed(path, EACCES, std::strerror(EACCES)) + HeldLine();
}

const std::string kDebugLine = "char *(*(*foo())[])();  // $Revision: 1.1 $  Debug level: 1\n";

#if !defined(_WIN32)
// Another program's lock on the event file, held by this test process while
// the program runs: every kind refuses the open like a sharing conflict.
struct ForeignLock {
    const char* name;
    int command;  // F_SETLK, F_OFD_SETLK, or 0 for flock
    short type;   // F_RDLCK or F_WRLCK; for flock: LOCK_SH or LOCK_EX
    off_t start;
    off_t len;  // 0: to the end of the file
};

const ForeignLock kForeignLocks[] = {
    {"PosixLockOnTheHeader", F_SETLK, F_WRLCK, 0, 7},
    {"PosixReadLockOnTheHeader", F_SETLK, F_RDLCK, 0, 7},
    {"PosixLockOnTheWholeFile", F_SETLK, F_WRLCK, 0, 0},
    {"PosixLockPastTheHeader", F_SETLK, F_WRLCK, 20, 4},
    {"OfdLock", F_OFD_SETLK, F_WRLCK, 0, 0},
    {"OfdReadLockOnOneByte", F_OFD_SETLK, F_RDLCK, 9, 1},
    {"ExclusiveFlock", 0, LOCK_EX, 0, 0},
    {"SharedFlock", 0, LOCK_SH, 0, 0},
};

void PrintTo(const ForeignLock& lock, std::ostream* os) {
    *os << lock.name;
}

class PosixForeignLock : public ::testing::TestWithParam<ForeignLock> {};

// Takes `lock` on the open handle `fd`: 0, or -1 with errno set.
int Take(int fd, const ForeignLock& lock) {
    if (lock.command == 0) return flock(fd, lock.type | LOCK_NB);
    struct flock fl {};
    fl.l_type = lock.type;
    fl.l_whence = SEEK_SET;
    fl.l_start = lock.start;
    fl.l_len = lock.len;
    return fcntl(fd, lock.command, &fl);
}

TEST_P(PosixForeignLock, RefusesTheOpenAndLeavesTheFileAlone) {
    const ForeignLock& lock = GetParam();
    TempDir dir;
    dir.Write("event.fd", EventBytes(6, 0));
    const int fd = open(dir.File("event.fd").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Take(fd, lock), 0) << std::strerror(errno);

    const auto r = Tornavel({"-+", "7:30", "event.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(EndsWork(r.err, kDebugLine + SharingViolation(dir.File("event.fd")))) << r.err;
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));

    // Once the other program lets go, the file is changed.
    close(fd);
    const auto after = Tornavel({"7:30", "event.fd"}, dir.path().string());
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PosixForeignLock, ::testing::ValuesIn(kForeignLocks),
                         [](const auto& info) { return std::string(info.param.name); });

// The record locks another program may take on the header: each on bytes 0
// to 6, as a program that reads or writes the header locks it.
struct HeaderLock {
    const char* name;
    int (*take)(int fd);  // 0, or -1 with errno set
};

int RecordLockOnTheHeader(int fd, int command) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 7;
    return fcntl(fd, command, &fl);
}

const HeaderLock kHeaderLocks[] = {
    {"lockf(F_TLOCK)", [](int fd) { return lockf(fd, F_TLOCK, 7); }},
    {"F_SETLK", [](int fd) { return RecordLockOnTheHeader(fd, F_SETLK); }},
    {"F_OFD_SETLK", [](int fd) { return RecordLockOnTheHeader(fd, F_OFD_SETLK); }},
};

// Tries each kind on a handle of its own, which lets the lock go again at
// once: the names of those that were granted.
std::string GrantedHeaderLocks(const std::string& path) {
    std::string granted;
    for (const HeaderLock& lock : kHeaderLocks) {
        const int fd = open(path.c_str(), O_RDWR);
        if (fd < 0) return "no handle";
        if (lock.take(fd) == 0) granted += std::string(lock.name) + " ";
        close(fd);
    }
    return granted;
}

// True while a program holds a BSD lock on the file.
bool FlockHeld(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    const bool held = fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (fd >= 0) close(fd);
    return held;
}

// The program holds the event file from the open to the close: a record lock
// that another program tries on the header in between is refused, however
// long the program takes. Its standard output is a pipe that the test has
// filled, so the change line, which comes after the open, the read and the
// seek and before the write, waits until the test reads.
TEST(Sharing, AnotherProgramsRecordLockWaitsForTheClose) {
    TempDir dir;
    const std::string path = dir.File("event.fd");
    dir.Write("event.fd", EventBytes(6, 0));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
    const std::string fill(65536, 'x');
    size_t filled = 0;
    for (ssize_t n; (n = write(out[1], fill.data(), fill.size())) > 0;) filled += n;
    ASSERT_EQ(fcntl(out[1], F_SETFL, 0), 0);

    const std::string exe = TornavelExe();
    ForkedChild program([&](int) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        signal(SIGPIPE, SIG_DFL);
        execl(exe.c_str(), exe.c_str(), "7:30", path.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    close(out[1]);
    ASSERT_TRUE(program.started());

    bool held = false;
    for (int i = 0; i < 1000 && !(held = FlockHeld(path)); ++i) usleep(10000);
    ASSERT_TRUE(held) << "the program did not come to hold the file";
    // The program waits for its change line to be read; it holds the file
    // all the while.
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(GrantedHeaderLocks(path), "") << "round " << round;
        usleep(10000);
    }
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));

    std::string shown;
    char buf[65536];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) shown.append(buf, n);
    close(out[0]);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(shown.substr(filled), Changing("06:00", "07:30", path));
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
    // After the close every kind is granted.
    EXPECT_EQ(GrantedHeaderLocks(path), "lockf(F_TLOCK) F_SETLK F_OFD_SETLK ");
}

// With -w the program waits for a file that another program holds: a lock
// let go after two seconds, and the file is changed; without -w the run
// fails at the open at once.
TEST(Sharing, WaitsForAFileAnotherProgramLetsGo) {
    // A flock and an open-file-description lock: a process lock of this
    // test would go with the close of any of its handles on the file.
    for (const ForeignLock& lock : {kForeignLocks[6], kForeignLocks[4]}) {
        SCOPED_TRACE(lock.name);
        TempDir dir;
        dir.Write("event.fd", EventBytes(6, 0));
        const std::string path = dir.File("event.fd");
        // Not inherited by the program: its copy would hold the lock on.
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(Take(fd, lock), 0) << std::strerror(errno);

        const auto now = Tornavel({"7:30", path});
        EXPECT_EQ(now.exitCode, 1);
        EXPECT_TRUE(EndsWork(now.err, Held(path))) << now.err;
        EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));

        const auto start = std::chrono::steady_clock::now();
        std::thread release([fd] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            close(fd);
        });
        const auto waited = Tornavel({"-w5", "7:30", path});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        release.join();
        EXPECT_EQ(waited.exitCode, 0) << waited.err;
        EXPECT_EQ(waited.out, Changing("06:00", "07:30", path));
        EXPECT_TRUE(EndsWork(waited.err)) << waited.err;
        EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
        EXPECT_GE(took.count(), 1.5);
        EXPECT_LT(took.count(), 4.9);
    }
}

// A file that another program holds throughout is named as held after the
// report of its open: without a wait (none asked, or -w0) the line says that
// -w waits for it; after a wait, how long the run waited. The stage is 1.
TEST(Sharing, AHeldFileIsNamedAsHeldWithTheTimeWaited) {
    for (const ForeignLock& lock : {kForeignLocks[6], kForeignLocks[4]}) {
        SCOPED_TRACE(lock.name);
        TempDir dir;
        dir.Write("event.fd", EventBytes(6, 0));
        const std::string path = dir.File("event.fd");
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(Take(fd, lock), 0) << std::strerror(errno);

        const auto unasked = Tornavel({"-w0", "7:30", path});
        EXPECT_EQ(unasked.exitCode, 1);
        EXPECT_TRUE(EndsWork(unasked.err, Held(path))) << unasked.err;

        const auto start = std::chrono::steady_clock::now();
        const auto waited = Tornavel({"-w2", "7:30", path});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(waited.exitCode, 1);
        EXPECT_EQ(waited.out, "");
        EXPECT_TRUE(EndsWork(waited.err,
                             cli::OpenFailed(path, EACCES, std::strerror(EACCES)) + HeldLine(2)))
            << waited.err;
        EXPECT_GE(took.count(), 2.0);
        close(fd);
        EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
    }
}
#endif  // !_WIN32

// Another program's hold on a file, until Release or the end of the object:
// on POSIX an open-file-description lock on the whole file, on Windows an
// open of the file that denies others every access. A run's deny-write open
// meets either as a sharing conflict.
class Holder {
  public:
    explicit Holder(const std::string& path) {
#if defined(_WIN32)
        handle_ = CreateFileW(WideText(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        held_ = handle_ != INVALID_HANDLE_VALUE;
#else
        // Not inherited by the program: its copy would hold the lock on.
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
#endif
    }
    ~Holder() {
        Release();
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool held() const {
        return held_;
    }
    void Release() {
#if defined(_WIN32)
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
#else
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
#endif
        held_ = false;
    }

  private:
#if defined(_WIN32)
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    bool held_ = false;
};

using Clock = std::chrono::steady_clock;

// Waits until `done` holds, looking every millisecond, for up to `seconds`;
// the moment it held, or Clock::time_point() when it did not.
template <typename Done>
Clock::time_point WhenDone(Done done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        if (done()) return Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Clock::time_point();
}

// A file that another program holds for a moment after the run has started
// (its log has its header) costs the run a moment: the waits of -w begin at
// a few milliseconds, so the file is changed within 0.2 s of its release.
TEST(Sharing, AFileHeldForAMomentIsChangedAMomentAfter) {
    TempDir dir;
    dir.Write("event.fd", EventBytes(6, 0));
    const std::string path = dir.File("event.fd");
    Holder hold(path);
    ASSERT_TRUE(hold.held());
    cli::Result r;
    std::thread run([&] { r = Tornavel({"-w5", "-lrun.log", "7:30", path}, dir.path().string()); });
    const auto started = WhenDone(
        [&] { return dir.ReadText("run.log").find("Tornavel v0.10 - ") != std::string::npos; }, 60);
    EXPECT_NE(started, Clock::time_point()) << "the run did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hold.Release();
    const auto released = Clock::now();
    const auto changed =
        WhenDone([&] { return dir.Read("event.fd") == WithTime(EventBytes(6, 0), 7, 30); }, 10);
    run.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, Changing("06:00", "07:30", path));
    ASSERT_NE(changed, Clock::time_point()) << "the file was not changed";
    const double after = std::chrono::duration<double>(changed - released).count();
    std::cout << "changed " << after * 1000 << " ms after the release\n";
    EXPECT_LT(after, 0.2);
}

// Two runs that share a log: while another program holds the log for two
// seconds, a run with -w waits for it, and every line of the run is in it.
TEST(Sharing, ALogHeldByAnotherProgramIsWaitedFor) {
    TempDir dir;
    dir.Write("event.fd", EventBytes(6, 0));
    dir.Write("run.log", "an earlier run\n");
    const std::string path = dir.File("event.fd");
    Holder hold(dir.File("run.log"));
    ASSERT_TRUE(hold.held());
    std::thread release([&hold] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        hold.Release();
    });
    const auto start = Clock::now();
    const auto r = Tornavel({"-w5", "-lrun.log", "7:30", path}, dir.path().string());
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    release.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    EXPECT_GE(took, 1.9);
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
    const std::string log = dir.ReadText("run.log");
    EXPECT_TRUE(std::regex_match(
        log, std::regex("an earlier run\\n\\nTornavel v0\\.10 - [^\\n]*\\n" +
                        cli::Quote(Changing("06:00", "07:30", path)) + "active: [0-9:.]+\\n")))
        << log;
}

// A log that another program holds throughout: its open's report, the
// line that names it as held (with -w, the time waited), the line that the
// run goes on without it; the event file is changed all the same.
TEST(Sharing, AHeldLogIsNamedAsHeld) {
    struct Row {
        std::vector<std::string> wait;
        std::string held;
    };
    const Row rows[] = {{{}, HeldLine()}, {{"-w1"}, HeldLine(1)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.held);
        TempDir dir;
        dir.Write("event.fd", EventBytes(6, 0));
        dir.Write("run.log", "an earlier run\n");
        const std::string path = dir.File("event.fd");
        const std::string log = dir.File("run.log");
        Holder hold(log);
        ASSERT_TRUE(hold.held());
        std::vector<std::string> args = row.wait;
        args.insert(args.end(), {"-lrun.log", "7:30", path});
        const auto r = Tornavel(args, dir.path().string());
        hold.Release();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, Changing("06:00", "07:30", path));
        EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(log, EACCES, std::strerror(EACCES)) + row.held +
                                        "can't open " + log + " as logfile\n"))
            << r.err;
        EXPECT_EQ(dir.ReadText("run.log"), "an earlier run\n");
        EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
    }
}

TEST(Sharing, TwoRunsAtOnceNeverLeaveAMixedHeader) {
    TempDir dir;
    const std::string path = dir.File("event.fd");
    const std::string start = EventBytes(6, 0);
    const std::string first = WithTime(start, 7, 30);
    const std::string second = WithTime(start, 8, 45);
    int conflicts = 0;
    for (int round = 0; round < 20; ++round) {
        dir.Write("event.fd", start);
        cli::Result a, b;
        std::thread ta([&] { a = Tornavel({"-+", "7:30", path}); });
        std::thread tb([&] { b = Tornavel({"-+", "8:45", path}); });
        ta.join();
        tb.join();
        const std::string after = dir.Read("event.fd");
        ASSERT_TRUE(after == first || after == second) << "round " << round << ": mixed header";
        ASSERT_TRUE(a.exitCode == 0 || b.exitCode == 0) << "round " << round;
        for (const cli::Result* r : {&a, &b}) {
            ASSERT_TRUE(r->exitCode == 0 || r->exitCode == 1) << r->err;
            if (r->exitCode == 1) {
                ++conflicts;
                EXPECT_TRUE(EndsWork(r->err, kDebugLine + SharingViolation(path))) << r->err;
                EXPECT_EQ(r->out, "");
            }
        }
        // The loser changed nothing; the one that ran last holds the file.
        if (a.exitCode == 1) {
            EXPECT_EQ(after, second);
        }
        if (b.exitCode == 1) {
            EXPECT_EQ(after, first);
        }
        if (a.exitCode == 0 && b.exitCode == 0) {
            EXPECT_EQ(after, a.out == Changing("08:45", "07:30", path) ? first : second);
        }
        // Each winner saw either the start value or the other's whole value.
        if (a.exitCode == 0) {
            EXPECT_TRUE(a.out == Changing("06:00", "07:30", path) ||
                        a.out == Changing("08:45", "07:30", path))
                << a.out;
        }
        if (b.exitCode == 0) {
            EXPECT_TRUE(b.out == Changing("06:00", "08:45", path) ||
                        b.out == Changing("07:30", "08:45", path))
                << b.out;
        }
    }
    std::cout << "sharing conflicts in 20 rounds of two runs: " << conflicts << "\n";
}

}  // namespace
