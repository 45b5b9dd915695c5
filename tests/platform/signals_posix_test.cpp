// The process set up by dos::start on POSIX: closed standard handles held
// even without a null device, and termination signals that wait for the
// file in hand. Each case runs in a forked child, since start() changes the
// whole process and a signal ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/dos.h"
#include "support/child.h"
#include "support/os_guard.h"

namespace {

// The child starts as a shell starts a command: these at their defaults.
void DefaultSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

struct Outcome {
    int exitCode;  // -1 when a signal ended the child
    int signal;
};

Outcome RunForked(const std::function<int()>& body) {
    ForkedChild child([&](int) {
        DefaultSignals();
        // A case that would wait for ever ends by SIGALRM instead.
        ::alarm(10);
        return body();
    });
    const int code = child.Wait();
    return {code, child.signal()};
}

// ---- closed standard handles ----

int FailOpen(const char*, int, mode_t) {
    errno = ENOENT;
    return -1;
}

int FailPipe(int*, int) {
    errno = ENFILE;
    return -1;
}

// Where the null device cannot be opened, a closed standard handle gets a
// pipe end: standard input reads the end of input at once, an output takes
// every write without a system call and without an error.
TEST(StartWithoutNullDevice, AClosedHandleHoldsAPipeEnd) {
    for (int fd = 0; fd < 3; ++fd) {
        SCOPED_TRACE(fd);
        const Outcome r = RunForked([fd] {
            OsGuard guard;
            dos::os.open = FailOpen;
            ::close(fd);
            if (dos::start() != 0) return 1;
            struct stat st;
            if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return 2;
            if (fd == 0) {
                char byte;
                return ::read(0, &byte, 1) == 0 ? 0 : 3;
            }
            // The read end is gone: the system itself would refuse it.
            if (::write(fd, "x", 1) != -1 || errno != EPIPE) return 4;
            if (dos::write(fd, "message\n", 8) != 8) return 5;
            return dos::commit(fd) == 0 ? 0 : 6;
        });
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 0);
    }
}

// Nothing can hold the number: start fails with the reason, and leaves the
// number free rather than giving it to anything half made.
TEST(StartWithoutNullDevice, NothingToHoldTheNumberFailsTheStart) {
    const Outcome r = RunForked([] {
        OsGuard guard;
        dos::os.open = FailOpen;
        dos::os.pipe2 = FailPipe;
        ::close(1);
        if (dos::start() != -1) return 1;
        if (errno != ENFILE) return 2;
        return ::fcntl(1, F_GETFD) == -1 ? 0 : 3;
    });
    EXPECT_EQ(r.exitCode, 0);
}

// A handle that was open at start is the caller's and is written for real.
TEST(StartWithoutNullDevice, AnOpenHandleIsNoSink) {
    const Outcome r = RunForked([] {
        int ends[2];
        if (::pipe(ends) != 0 || ::dup2(ends[1], 1) != 1) return 1;
        ::close(ends[0]);
        ::close(ends[1]);
        if (dos::start() != 0) return 2;
        return dos::write(1, "x", 1) == -1 && errno == EPIPE ? 0 : 3;
    });
    EXPECT_EQ(r.exitCode, 0);
}

// ---- termination signals ----

struct SignalCase {
    const char* name;
    int (*body)();
    int exitCode;  // -1: ended by `signal`
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

int OutsideAFile() {
    dos::start();
    ::raise(SIGHUP);
    return 1;
}

int InAFile() {
    dos::start();
    dos::begin_file();
    ::raise(SIGTERM);
    // Still here: the file is finished first.
    if (!dos::end_file()) return 1;
    dos::exit(2);
}

int ASecondSignal() {
    dos::start();
    dos::begin_file();
    ::raise(SIGINT);
    ::raise(SIGTERM);
    return 1;
}

int BetweenFiles() {
    dos::start();
    dos::begin_file();
    if (dos::end_file()) return 1;
    ::raise(SIGINT);
    return 2;
}

// What the starter ignored stays ignored, in a file and outside one.
int IgnoredAtStart() {
    ::signal(SIGTERM, SIG_IGN);
    dos::start();
    dos::begin_file();
    ::raise(SIGTERM);
    if (dos::end_file()) return 1;
    ::raise(SIGTERM);
    return 0;
}

// A write that waits for the reader of a full pipe is given up once the
// signal has come; the run then ends by it. The signal comes from another
// thread while the write waits.
int AWaitingWrite() {
    dos::start();
    int ends[2];
    if (::pipe(ends) != 0) return 1;
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    char block[4096] = {};
    while (::write(ends[1], block, sizeof block) > 0) {
    }
    dos::begin_file();
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(::getpid(), SIGTERM);
    }).detach();
    const int n = dos::write(ends[1], "line\n", 5);
    if (n != -1 || errno != EINTR) return 2;
    if (!dos::end_file()) return 3;
    dos::exit(4);
}

// A wait before an open is tried again counts as time between files: a
// signal during it ends the run at once, also inside the file's span; the
// signal comes from another thread while the wait goes on.
int DuringADelay() {
    dos::start();
    dos::begin_file();
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(::getpid(), SIGTERM);
    }).detach();
    dos::delay(60000);
    return 1;
}

// A signal noted while the file was in hand, before the wait: the wait
// ends the run at once.
int NotedBeforeADelay() {
    dos::start();
    dos::begin_file();
    ::raise(SIGHUP);
    dos::delay(60000);
    return 1;
}

// After the wait the file is in hand again: a signal then waits for its end.
int AfterADelay() {
    dos::start();
    dos::begin_file();
    dos::delay(1);
    ::raise(SIGINT);
    if (!dos::end_file()) return 1;
    dos::exit(2);
}

const SignalCase kSignalCases[] = {
    {"ADelayEndsAtOnce", DuringADelay, -1, SIGTERM},
    {"ASignalNotedBeforeADelayEndsItAtOnce", NotedBeforeADelay, -1, SIGHUP},
    {"AfterADelayTheFileIsInHandAgain", AfterADelay, -1, SIGINT},
    {"OutsideAFileEndsAtOnce", OutsideAFile, -1, SIGHUP},
    {"InAFileWaitsForItsEnd", InAFile, -1, SIGTERM},
    {"ASecondSignalEndsAtOnce", ASecondSignal, -1, SIGTERM},
    {"BetweenFilesEndsAtOnce", BetweenFiles, -1, SIGINT},
    {"IgnoredAtStartStaysIgnored", IgnoredAtStart, 0, 0},
    {"AWaitingWriteIsGivenUp", AWaitingWrite, -1, SIGTERM},
};

class TerminationSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignal, EndsTheRunAsTheFileAllows) {
    const SignalCase& c = GetParam();
    const Outcome r = RunForked(c.body);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.signal, c.signal) << strsignal(r.signal);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminationSignal, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The wait of delay is one nanosleep through the table; one that a signal
// which does not end the program cuts short goes on for the time left.
TEST(Delay, WaitsTheWholeTimeThroughTheSystemTable) {
    OsGuard guard;
    static std::vector<long> wantedMs;
    wantedMs.clear();
    dos::os.nanosleep = [](const struct timespec* wanted, struct timespec* left) -> int {
        wantedMs.push_back(static_cast<long>(wanted->tv_sec) * 1000 + wanted->tv_nsec / 1000000);
        if (wantedMs.size() == 1) {
            *left = {0, 200 * 1000000L};
            errno = EINTR;
            return -1;
        }
        return 0;
    };
    dos::delay(1500);
    EXPECT_EQ(wantedMs, (std::vector<long>{1500, 200}));
    wantedMs.clear();
    dos::delay(0);
    EXPECT_TRUE(wantedMs.empty());
}

// A reading of the clock that the system refuses gives the last reading
// again: the clock stands still for that moment, and never shows what the
// unread time held.
TEST(Clock, AReadingTheSystemRefusesGivesTheLastOne) {
    const int32_t before = dos::clock();
    OsGuard guard;
    dos::os.clock_gettime = [](clockid_t, struct timespec* now) -> int {
        std::memset(now, 0x5A, sizeof *now);  // what a failing call may leave
        errno = EINVAL;
        return -1;
    };
    EXPECT_EQ(dos::clock(), before);
    EXPECT_EQ(dos::clock(), before);
}

// The seed of the retries' random part: the process id and the monotonic
// clock, each of which makes it another.
TEST(ProcessSeed, TakesTheProcessIdAndTheClock) {
    OsGuard guard;
    static pid_t pid;
    static long ns;
    dos::os.getpid = []() -> pid_t { return pid; };
    dos::os.clock_gettime = [](clockid_t clock, struct timespec* now) -> int {
        EXPECT_EQ(clock, CLOCK_MONOTONIC);
        *now = {1000, ns};
        return 0;
    };
    pid = 100;
    ns = 5;
    const uint64_t seed = dos::process_seed();
    EXPECT_EQ(dos::process_seed(), seed);
    pid = 101;
    EXPECT_NE(dos::process_seed(), seed);
    pid = 100;
    ns = 6;
    EXPECT_NE(dos::process_seed(), seed);
}

}  // namespace
