// The help screen of the built program on a real terminal, a
// pseudo-terminal made by script(1): the prompt waits without using the
// processor, and whatever ends the wait, the terminal's settings come back.
// Built for POSIX only.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "support/run_program.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

const char kExitPrompt[] = "No action taken, timeout 66 seconds, or press any key to exit -=> ";

// Waits up to `seconds` for `pid`; its status, or -1 after killing it.
int WaitFor(pid_t pid, double seconds) {
    const auto start = Clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Since(start) > seconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// `s` as one word of a shell command.
std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool OnPath(const char* tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (access((d + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

// What the scheduler counted for a process so far, over all its threads,
// in seconds: the time it ran on a processor (its own CPU time) and the time
// it waited, ready to run, for one. A loaded machine makes the second grow,
// never the first. `known` is false when the process is gone.
struct SchedTimes {
    bool known = false;
    double ran = 0;
    double waited = 0;
};

// Adds the figures of one thread's schedstat file (nanoseconds) to `t`.
void AddSchedstat(const std::string& file, SchedTimes& t) {
    std::istringstream fields(FileContents(file));
    long long ran = 0, waited = 0;
    if (!(fields >> ran >> waited)) return;
    t.known = true;
    t.ran += static_cast<double>(ran) / 1e9;
    t.waited += static_cast<double>(waited) / 1e9;
}

// `proc`: /proc/PID, whose threads are summed, or the directory of one
// thread. Without schedstat files, the CPU time comes from the stat file in
// clock ticks and no waiting is known.
SchedTimes Sched(const std::string& proc) {
    SchedTimes t;
    std::error_code ec;
    if (std::filesystem::is_directory(proc + "/task", ec)) {
        for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec))
            AddSchedstat(task.path().string() + "/schedstat", t);
    } else {
        AddSchedstat(proc + "/schedstat", t);
    }
    if (t.known) return t;
    const std::string stat = FileContents(proc + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return t;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    t.known = true;
    t.ran = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return t;
}

SchedTimes Sched(pid_t pid) {
    return Sched("/proc/" + std::to_string(pid));
}

// Gone, or a zombie waiting for its parent.
bool Ended(pid_t pid) {
    const std::string stat = FileContents("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren + 2, 1, "Z") == 0;
}

// `tornavel -?` (or another option) on a terminal of its own, made by script(1). A small shell
// around it records the program's process id and exit code and, once the
// program is gone, the terminal's settings as `stty -a` shows them.
class TerminalRun {
  public:
    explicit TerminalRun(const TempDir& dir, std::string option = "-?")
        : dir_(dir), option_(std::move(option)) {}
    ~TerminalRun() {
        if (scriptPid_ > 0) {
            kill(scriptPid_, SIGKILL);
            waitpid(scriptPid_, nullptr, 0);
        }
        if (toTerminal_ >= 0) close(toTerminal_);
        if (fromTerminal_ >= 0) close(fromTerminal_);
    }

    void Start() {
        const std::string run =
            dir_.Write("run.sh",
                       "trap : INT\n"
                       "/bin/sh -c 'echo $$ > \"$1\"; exec \"$2\" \"$3\"' sh " +
                           ShellQuote(dir_.File("pid")) + " " + ShellQuote(TornavelExe()) + " " +
                           ShellQuote(option_) +
                           "\n"
                           "echo $? > " +
                           ShellQuote(dir_.File("rc")) +
                           "\n"
                           "stty -a > " +
                           ShellQuote(dir_.File("stty")) + "\n");
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        const std::string command = "/bin/sh " + ShellQuote(run);
        char* argv[] = {const_cast<char*>("script"),
                        const_cast<char*>("-q"),
                        const_cast<char*>("-e"),
                        const_cast<char*>("-c"),
                        const_cast<char*>(command.c_str()),
                        const_cast<char*>("/dev/null"),
                        nullptr};
        ASSERT_EQ(posix_spawnp(&scriptPid_, "script", &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toTerminal_ = in[1];
        fromTerminal_ = out[0];
    }

    // Collects the terminal's output until it shows `text`.
    bool WaitForText(const std::string& text, double seconds) {
        const auto start = Clock::now();
        while (screen_.find(text) == std::string::npos) {
            if (Since(start) > seconds || !ReadSome()) return false;
        }
        return true;
    }

    pid_t ScriptPid() const { return scriptPid_; }

    pid_t ProgramPid() {
        for (int i = 0; i < 400; ++i) {
            const std::string text = FileContents(dir_.File("pid"));
            if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    void Type(const std::string& keys) {
        ASSERT_EQ(write(toTerminal_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Lets script(1) and the shell finish; false when they do not.
    bool Finish() {
        const auto start = Clock::now();
        while (Since(start) < 20 && ReadSome()) {
        }
        const int status = WaitFor(scriptPid_, 5);
        scriptPid_ = -1;
        return status != -1;
    }

    std::string Rc() { return FileContents(dir_.File("rc")); }
    std::string Stty() { return FileContents(dir_.File("stty")); }
    const std::string& Screen() const { return screen_; }

  private:
    // Reads what the terminal shows next (waiting up to 50 ms); false at
    // its end.
    bool ReadSome() {
        pollfd p = {fromTerminal_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) return true;
        char buf[4096];
        ssize_t n = read(fromTerminal_, buf, sizeof buf);
        if (n <= 0) return false;
        screen_.append(buf, static_cast<size_t>(n));
        return true;
    }

    const TempDir& dir_;
    std::string option_;
    pid_t scriptPid_ = -1;
    int toTerminal_ = -1;
    int fromTerminal_ = -1;
    std::string screen_;
};

bool HasWord(const std::string& text, const std::string& word) {
    return std::regex_search(text, std::regex("(^|\\s)" + word + "(\\s|$)"));
}

enum class Ending { Key, CtrlC, Term };

class HelpOnTerminal : public ::testing::TestWithParam<Ending> {};

TEST_P(HelpOnTerminal, PromptWaitsQuietlyAndTheTerminalComesBack) {
    if (!OnPath("script"))
        GTEST_SKIP() << "script(1) from util-linux is needed for the terminal test";
    if (access("/proc/self/stat", R_OK) != 0)
        GTEST_SKIP() << "/proc is needed to watch the program";
    TempDir dir;
    TerminalRun term(dir);
    ASSERT_NO_FATAL_FAILURE(term.Start());
    ASSERT_TRUE(term.WaitForText(kExitPrompt, 30)) << term.Screen();
    const pid_t pid = term.ProgramPid();
    ASSERT_GT(pid, 0);

    // While it waits, the program sleeps: in a second of its wait it runs
    // for less than 2% of it, by its own CPU time. A wait that spins runs
    // for all of the time it gets a processor, however loaded the machine.
    const SchedTimes before = Sched(pid);
    const auto measureStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const SchedTimes after = Sched(pid);
    const double wall = Since(measureStart);
    ASSERT_TRUE(before.known && after.known);
    const double ran = after.ran - before.ran;
    EXPECT_LT(ran, 0.02 * wall) << ran << " s of CPU time in " << wall << " s";

    // A key (or the signal) ends the wait at once: within 0.2 s, less the
    // time that a loaded machine adds, which the scheduler counts as time
    // that the program, script(1) (which passes the key on) and this test
    // (in its last look) spent ready to run but waiting for a processor.
    // None of them is ready to run while the program sleeps, so a wait that
    // sleeps on after the key, or never ends, still fails.
    const SchedTimes scriptBefore = Sched(term.ScriptPid());
    SchedTimes selfBefore = Sched("/proc/thread-self");
    const SchedTimes programBefore = Sched(pid);
    SchedTimes last = programBefore;
    const auto sent = Clock::now();
    switch (GetParam()) {
        case Ending::Key:
            term.Type("x");
            break;
        case Ending::CtrlC:
            term.Type("\x03");
            break;
        case Ending::Term:
            kill(pid, SIGTERM);
            break;
    }
    bool ended = false;
    while (!(ended = Ended(pid)) && Since(sent) < 5) {
        const SchedTimes now = Sched(pid);
        if (now.known) last = now;
        // Of this test's own waiting, only the last look counts: the one
        // that saw the end.
        selfBefore = Sched("/proc/thread-self");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double took = Since(sent);
    const SchedTimes end = Sched(pid);
    if (end.known) last = end;
    const SchedTimes scriptAfter = Sched(term.ScriptPid());
    const SchedTimes selfAfter = Sched("/proc/thread-self");
    EXPECT_TRUE(ended) << "the wait went on " << took << " s after the key or signal";
    const double kept = (last.waited - programBefore.waited) +
                        (scriptAfter.known ? scriptAfter.waited - scriptBefore.waited : 0) +
                        (selfAfter.waited - selfBefore.waited);
    EXPECT_LT(took - kept, 0.2) << took << " s in all, " << kept
                                << " s of it waiting for a processor";

    ASSERT_TRUE(term.Finish()) << term.Screen();
    const char* rc = GetParam() == Ending::Key     ? "123\n"
                     : GetParam() == Ending::CtrlC ? "130\n"
                                                   : "143\n";
    EXPECT_EQ(term.Rc(), rc);
    const std::string stty = term.Stty();
    EXPECT_TRUE(HasWord(stty, "icanon")) << stty;
    EXPECT_TRUE(HasWord(stty, "echo")) << stty;
    if (GetParam() == Ending::Key) {
        // The prompt's line was ended after the key.
        const std::string& screen = term.Screen();
        const size_t at = screen.find(kExitPrompt) + std::strlen(kExitPrompt);
        EXPECT_TRUE(screen.compare(at, 2, "\r\n") == 0 || screen.compare(at, 3, "x\r\n") == 0)
            << screen.substr(at);
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, HelpOnTerminal,
                         ::testing::Values(Ending::Key, Ending::CtrlC, Ending::Term),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             switch (info.param) {
                                 case Ending::Key:
                                     return std::string("KeyPress");
                                 case Ending::CtrlC:
                                     return std::string("CtrlC");
                                 default:
                                     return std::string("SigTerm");
                             }
                         });

// "--help" shows the help text and ends: on a terminal too, no prompt
// waits for a key.
TEST(LongHelpOnTerminal, EndsWithoutAPrompt) {
    if (!OnPath("script"))
        GTEST_SKIP() << "script(1) from util-linux is needed for the terminal test";
    TempDir dir;
    TerminalRun term(dir, "--help");
    const auto start = Clock::now();
    ASSERT_NO_FATAL_FAILURE(term.Start());
    ASSERT_TRUE(term.Finish()) << term.Screen();
    EXPECT_LT(Since(start), 10.0);
    EXPECT_EQ(term.Rc(), "0\n");
    EXPECT_NE(term.Screen().find("Exit status:"), std::string::npos) << term.Screen();
    EXPECT_EQ(term.Screen().find("No action taken"), std::string::npos) << term.Screen();
    EXPECT_EQ(term.Screen().find("FrontDoor @-event start time changer"), std::string::npos);
}

}  // namespace
