// The POSIX console key services: standard input from a pipe, /dev/null and
// a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/keyboard.h"
#include "platform/dos.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Standard input replaced by another descriptor for the life of the object.
class StdinFrom {
  public:
    // Takes ownership of `fd`: once it is copied onto 0 the original number is closed, so
    // descriptor 0 is the only one this object leaves open on that input.
    explicit StdinFrom(int fd) : saved_(dup(0)) {
        dup2(fd, 0);
        close(fd);
    }
    ~StdinFrom() {
        dup2(saved_, 0);
        close(saved_);
    }
    // A copy would put `saved_` back and close it a second time.
    StdinFrom(const StdinFrom&) = delete;
    StdinFrom& operator=(const StdinFrom&) = delete;

  private:
    int saved_;
};

// A pipe on standard input; `Send` writes into it, `End` closes it.
class StdinPipe {
  public:
    // `fds_` is declared before `stdin_` and so is built first. `stdin_` then takes over the read
    // end and closes its old number, which is why `End` deals with the write end alone.
    StdinPipe() : fds_(MakePipe()), stdin_(fds_[0]) {}
    ~StdinPipe() { End(); }
    void Send(const std::string& bytes) {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // May be called twice: the -1 keeps the destructor from closing a number that the test has
    // already closed and that may since belong to something else.
    void End() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }

  private:
    static std::vector<int> MakePipe() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(pipe(fds), 0);
        return {fds[0], fds[1]};
    }
    std::vector<int> fds_;
    StdinFrom stdin_;
};

// Going through unsigned char keeps high bytes positive, as getch returns them: 0xE0 becomes 224,
// where a signed char would give -32.
std::vector<int> Bytes(const std::string& s) {
    std::vector<int> v;
    for (unsigned char c : s) v.push_back(c);
    return v;
}

// Blocks while the pipe is open and empty. After `End`, missing keys show up as 0x1A, so a short
// result fails the comparison instead of hanging.
std::vector<int> Take(size_t n) {
    std::vector<int> v;
    for (size_t i = 0; i < n; ++i) v.push_back(dos::services_default.getch());
    return v;
}

struct SequenceCase {
    const char* bytes;
    int prefix;
    int scan;
};

// The keys' sequences as xterm, the vt220 family and the Linux console send
// them, with the PC keyboard's prefix and scan code.
const SequenceCase kSequences[] = {
    {"\x1b[A", 0xE0, 0x48},    {"\x1b[B", 0xE0, 0x50},    {"\x1b[C", 0xE0, 0x4D},
    {"\x1b[D", 0xE0, 0x4B},    {"\x1bOA", 0xE0, 0x48},    {"\x1bOD", 0xE0, 0x4B},
    {"\x1b[H", 0xE0, 0x47},    {"\x1b[F", 0xE0, 0x4F},    {"\x1bOH", 0xE0, 0x47},
    {"\x1bOF", 0xE0, 0x4F},    {"\x1b[1~", 0xE0, 0x47},   {"\x1b[7~", 0xE0, 0x47},
    {"\x1b[4~", 0xE0, 0x4F},   {"\x1b[8~", 0xE0, 0x4F},   {"\x1b[2~", 0xE0, 0x52},
    {"\x1b[3~", 0xE0, 0x53},   {"\x1b[5~", 0xE0, 0x49},   {"\x1b[6~", 0xE0, 0x51},
    {"\x1bOP", 0x00, 0x3B},    {"\x1bOQ", 0x00, 0x3C},    {"\x1bOR", 0x00, 0x3D},
    {"\x1bOS", 0x00, 0x3E},    {"\x1b[11~", 0x00, 0x3B},  {"\x1b[12~", 0x00, 0x3C},
    {"\x1b[13~", 0x00, 0x3D},  {"\x1b[14~", 0x00, 0x3E},  {"\x1b[15~", 0x00, 0x3F},
    {"\x1b[17~", 0x00, 0x40},  {"\x1b[18~", 0x00, 0x41},  {"\x1b[19~", 0x00, 0x42},
    {"\x1b[20~", 0x00, 0x43},  {"\x1b[21~", 0x00, 0x44},  {"\x1b[23~", 0x00, 0x85},
    {"\x1b[24~", 0x00, 0x86},  {"\x1b[[A", 0x00, 0x3B},   {"\x1b[[E", 0x00, 0x3F},
    {"\x1b[1;5A", 0xE0, 0x48}, {"\x1b[3;2~", 0xE0, 0x53}, {"\x1b[1;2P", 0x00, 0x3B},
};

// The 'z' behind each sequence shows where decoding stopped: taking a byte too many loses it,
// taking one too few puts a leftover in its place. "\x1b[1;5A" and its 'z' must give just 0xE0,
// 0x48, 'z', the modifier being dropped.
TEST(PosixConsole, EscapeSequencesArriveAsPrefixAndScanCode) {
    StdinPipe in;
    std::string all;
    for (const SequenceCase& c : kSequences) all += std::string(c.bytes) + "z";
    in.Send(all);
    in.End();
    for (const SequenceCase& c : kSequences) {
        // Starts behind the escape byte, so that a failure message prints "[A" and does not send a
        // control sequence to the terminal.
        EXPECT_EQ(Take(3), (std::vector<int>{c.prefix, c.scan, 'z'})) << &c.bytes[1];
    }
    EXPECT_EQ(dos::services_default.getch(), 0x1A);
}

TEST(PosixConsole, OtherSequencesArriveAsTheyCame) {
    StdinPipe in;
    // An unused key number, a terminal's reply, and two escapes with an unlisted letter: 17 bytes
    // that must be handed back in order after the decoder has looked ahead, with the 'k' still
    // behind them.
    const std::string odd = "\x1b[99~\x1b[?1;2c\x1bx\x1bOz";
    in.Send(odd + "k");
    in.End();
    EXPECT_EQ(Take(odd.size() + 1), Bytes(odd + "k"));
}

TEST(PosixConsole, ALoneEscapeIsTheEscKey) {
    StdinPipe in;
    in.Send("\x1b");
    // The pipe stays open and silent for 300 ms, so only a shorter time limit in getch can settle
    // that the escape stands alone. A longer one would join it to "[A" and give 0xE0.
    std::thread later([&in] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        in.Send("[A");
        in.End();
    });
    EXPECT_EQ(dos::services_default.getch(), 0x1B);
    later.join();
    EXPECT_EQ(Take(3), (std::vector<int>{'[', 'A', 0x1A}));
}

TEST(PosixConsole, PlainBytesAndPrefixBytesPassUnchanged) {
    StdinPipe in;
    // The length is given because the second byte is NUL, which would otherwise end the string
    // after "a". The pairs 0, 0x3B and 0xE0, 0x48 look like decoded keys, and 0xFF must not turn
    // into -1.
    const std::string bytes("a\0\x3b\xe0\x48\r\n\xff", 8);
    in.Send(bytes);
    in.End();
    EXPECT_EQ(Take(bytes.size()), Bytes(bytes));
}

TEST(PosixConsole, KbhitReportsAWaitingKeyWithoutTakingIt) {
    StdinPipe in;
    EXPECT_EQ(dos::services_default.kbhit(), 0);
    in.Send("\x1b[6~q");
    EXPECT_NE(dos::services_default.kbhit(), 0);
    EXPECT_NE(dos::services_default.kbhit(), 0);
    // One sequence answers two calls: the prefix now, the scan code at the next getch.
    EXPECT_EQ(dos::services_default.getch(), 0xE0);
    EXPECT_NE(dos::services_default.kbhit(), 0);  // the scan code still waits
    EXPECT_EQ(dos::services_default.getch(), 0x51);
    EXPECT_EQ(dos::services_default.getch(), 'q');
    EXPECT_EQ(dos::services_default.kbhit(), 0);
}

// User and system time of the whole process; a loop of quick system calls would show mainly in the
// system part.
double CpuSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST(PosixConsole, KbhitWithoutAKeySleepsInsteadOfSpinning) {
    StdinPipe in;
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    for (int i = 0; i < 30; ++i) ASSERT_EQ(dos::services_default.kbhit(), 0);
    const double wall = Seconds(Clock::now() - start);
    // Thirty calls of 10 ms make 0.3 s, so the lower bound leaves some slack. At that length the
    // CPU limit below is 0.075 s.
    EXPECT_GE(wall, 0.25);  // about 10 ms a call
    EXPECT_LT(wall, 3.0);
    EXPECT_LT(CpuSeconds() - cpu, wall / 4);
}

TEST(PosixConsole, TheEndOfInputIsCtrlZForEver) {
    StdinFrom in(open("/dev/null", O_RDONLY));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(dos::services_default.kbhit(), 0);
        EXPECT_EQ(dos::services_default.getch(), 0x1A);
    }
}

TEST(PosixConsole, AClosedStandardInputEndsAsWell) {
    // The checks up to the dup2 are EXPECTs, so a failure still reaches the lines that put
    // standard input back.
    const int saved = dup(0);
    close(0);
    EXPECT_NE(dos::services_default.kbhit(), 0);
    EXPECT_EQ(dos::services_default.getch(), 0x1A);
    dup2(saved, 0);
    close(saved);
}

// ---- through the platform table and the keyboard module ----

// The keyboard module below reaches these same key services.
TEST(PosixConsole, IsThePlatformsKeyService) {
    EXPECT_EQ(dos::services.kbhit, dos::services_default.kbhit);
    EXPECT_EQ(dos::services.getch, dos::services_default.getch);
}

TEST(PosixConsole, KeyboardFoldsDecodedKeys) {
    StdinPipe in;
    in.Send("\x1b[B\x1bOQ\x1b[24~x");
    in.End();
    // Both prefixes fold to the negated scan code: 0xE0, 0x50 gives -0x50, and 0x00, 0x3C gives
    // -0x3C.
    EXPECT_EQ(KeyGet(), -0x50);
    EXPECT_EQ(KeyGet(), -0x3C);
    EXPECT_EQ(KeyGet(), -0x86);
    EXPECT_EQ(KeyGet(), 'x');
}

TEST(PosixConsole, AWaitEndsAtOnceAtTheEndOfInput) {
    StdinFrom in(open("/dev/null", O_RDONLY));
    const auto start = Clock::now();
    // The arguments are seconds and hundredths, so this wait could last 66 seconds; the end of
    // input must cut it short.
    EXPECT_EQ(KeyWait(66, 0), 0x1A);
    EXPECT_LT(Seconds(Clock::now() - start), 1.0);
    KeyFlush();  // ends, though the console reports a key for ever
    EXPECT_EQ(KeyFlushGet(), 0x1A);
}

TEST(PosixConsole, AWaitWithoutAKeyRunsOutOnTime) {
    StdinPipe in;
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    EXPECT_EQ(KeyWait(0, 30), 0);
    const double wall = Seconds(Clock::now() - start);
    EXPECT_GE(wall, 0.29);
    EXPECT_LT(wall, 2.0);
    EXPECT_LT(CpuSeconds() - cpu, 0.1);
}

// ---- on a terminal ----

// A pseudo-terminal whose slave side is standard input.
class PtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // A skip leaves SetUp here, but TearDown still runs, hence its checks for -1 and the reset
        // of a pointer that may be empty.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            GTEST_SKIP() << "no pseudo-terminal available";
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios mode;
        ASSERT_EQ(tcgetattr(slave, &mode), 0);
        // Sets the flags that key mode has to turn off, so the tests can see them go and come
        // back. With ICRNL on, Enter would arrive as 0x0A.
        mode.c_lflag |= ICANON | ECHO;
        mode.c_iflag |= ICRNL;
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
        // StdinFrom closes the descriptor it is given, so it gets a duplicate; `slave` stays open
        // for looking at the mode.
        stdin_ = std::make_unique<StdinFrom>(dup(slave));
    }
    void TearDown() override {
        stdin_.reset();
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    // The mode belongs to the terminal, not to a descriptor, so `slave` shows what the key
    // services set through descriptor 0.
    tcflag_t LocalFlags() {
        termios mode;
        EXPECT_EQ(tcgetattr(slave, &mode), 0);
        return mode.c_lflag;
    }
    bool CanonicalWithEcho() {
        tcflag_t flags = LocalFlags();
        return (flags & ICANON) != 0 && (flags & ECHO) != 0;
    }
    // Whatever the terminal echoed back within `ms`.
    std::string Echoed(int ms) {
        std::string text;
        pollfd p = {master, POLLIN, 0};
        // `ms` is a quiet time that starts again after each read, not a limit on the whole.
        while (poll(&p, 1, ms) > 0) {
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
        return text;
    }
    void Type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    int master = -1;
    int slave = -1;
    std::unique_ptr<StdinFrom> stdin_;
};

TEST_F(PtyTest, KeysTypedDuringAReadAreNotEchoedAndTheModeComesBack) {
    std::thread typist([this] {
        // Echo is decided when the bytes reach the terminal, so the keys must come after getch has
        // entered key mode.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Type("\x1b[5~\r");
    });
    EXPECT_EQ(dos::services_default.getch(), 0xE0);
    typist.join();
    EXPECT_EQ(dos::services_default.getch(), 0x49);
    EXPECT_EQ(dos::services_default.getch(), 0x0D);  // Enter, as the PC keyboard gives it
    EXPECT_EQ(Echoed(50), "");
    EXPECT_TRUE(CanonicalWithEcho());
}

TEST_F(PtyTest, KbhitLeavesTheTerminalAsItWas) {
    EXPECT_EQ(dos::services_default.kbhit(), 0);
    EXPECT_TRUE(CanonicalWithEcho());
    std::thread typist([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // No Enter follows: in canonical mode the terminal would hold the 'y' back until the line
        // ended.
        Type("y");
    });
    // The way KeyWait asks: until the key is there.
    int passes = 0;
    while (!dos::services_default.kbhit() && passes < 500) ++passes;
    typist.join();
    // At 10 ms a call about ten passes fit before the key is typed; the limit of 500 keeps a
    // missed key from hanging the test.
    EXPECT_GT(passes, 3);
    EXPECT_TRUE(CanonicalWithEcho());
    EXPECT_EQ(dos::services_default.getch(), 'y');
    EXPECT_TRUE(CanonicalWithEcho());
}

// Waits until the terminal's canonical mode is `on` (up to a second).
bool WaitForCanonical(int slave, bool on) {
    for (int i = 0; i < 200; ++i) {
        termios mode;
        tcgetattr(slave, &mode);
        if (((mode.c_lflag & ICANON) != 0) == on) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void ExpectOwnMode(int slave) {
    termios mode;
    tcgetattr(slave, &mode);
    EXPECT_NE(mode.c_lflag & ICANON, 0u);
    EXPECT_NE(mode.c_lflag & ECHO, 0u);
    EXPECT_NE(mode.c_iflag & ICRNL, 0u);
}

// A child that waits in getch on the terminal and exits with the key it got
// (or, with `exitAfterMs`, is made to exit from another thread meanwhile).
pid_t StartReader(int slave, int exitAfterMs = 0) {
    // Output still buffered at the fork would be copied into the child and written again by its
    // std::exit.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, whose parent is outside it: a stop signal
        // stops it (a stop in an orphaned group would be dropped).
        setpgid(0, 0);
        if (exitAfterMs > 0) {
            std::thread([exitAfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(exitAfterMs));
                std::exit(42);  // an exit with the terminal in key mode
            }).detach();
        }
        // Leaves without returning into the test runner. The key becomes the exit status, which
        // holds only its low eight bits.
        _exit(dos::services_default.getch());
    }
    // Only the parent gets here. Without this wait a signal could reach the child before getch had
    // changed the terminal, and the restore would go untested.
    EXPECT_TRUE(WaitForCanonical(slave, false)) << "the child never entered key mode";
    return pid;
}

int Status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST_F(PtyTest, TheTerminalIsRestoredWhenASignalEndsTheProgram) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        pid_t pid = StartReader(slave);
        kill(pid, sig);
        int status = Status(pid);
        // The child must die of the signal itself; cleaning up and then exiting with a code would
        // not pass.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
        ExpectOwnMode(slave);
    }
}

TEST_F(PtyTest, TheTerminalIsRestoredWhenTheProgramExits) {
    pid_t pid = StartReader(slave, 300);
    int status = Status(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
    ExpectOwnMode(slave);
}

TEST_F(PtyTest, AStoppedProgramLeavesTheTerminalAsItWasAndResumesTheRead) {
    pid_t pid = StartReader(slave);
    kill(pid, SIGTSTP);
    int status = 0;
    // WUNTRACED makes waitpid report a stop, and WNOHANG limits the wait to about two seconds. If
    // neither a stop nor an end comes, `status` stays 0 and the branch below kills and reaps the
    // child.
    for (int i = 0; i < 400 && waitpid(pid, &status, WUNTRACED | WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!WIFSTOPPED(status)) {
        kill(pid, SIGKILL);
        Status(pid);
        FAIL() << "the child did not stop: " << status;
    }
    ExpectOwnMode(slave);
    kill(pid, SIGCONT);
    // The key is typed only once key mode is back; earlier it would be echoed and held for the end
    // of a line.
    EXPECT_TRUE(WaitForCanonical(slave, false)) << "key mode did not come back";
    Type("k");
    status = Status(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 'k') << status;
    ExpectOwnMode(slave);
    EXPECT_EQ(Echoed(50), "");
}

}  // namespace
