// A run that leads its own session, as a service, `setsid` or a cron
// daemon's job does, and is named a terminal as an event file: the terminal
// does not become the run's controlling terminal, so whoever holds it can
// neither signal the run through it nor end it by hanging up. Built for
// POSIX only; the test reads the run's terminal from /proc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "cli/cli_util.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The tty_nr field of /proc/<pid>/stat (the process's controlling
// terminal, 0 for none), or -1 when it cannot be read.
long ControllingTerminal(pid_t pid) {
    const std::string stat = FileContents("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end + 1));
    std::string state, ppid, pgrp, session;
    long tty = -1;
    fields >> state >> ppid >> pgrp >> session >> tty;
    return fields ? tty : -1;
}

// Reads the child's standard error until it holds `text` or `seconds` have
// passed; what was read.
std::string ReadUntil(int fd, const std::string& text, double seconds) {
    std::string got;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (got.find(text) == std::string::npos && Clock::now() < deadline) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[512];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

TEST(Session, ATerminalNamedAsAnEventFileIsNotTakenAsTheControllingOne) {
    if (access("/proc/self/stat", R_OK) != 0) GTEST_SKIP() << "no /proc to read a terminal from";
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
    const std::string pty = ptsname(master);

    // A second event file that this test holds: the run waits for it (-w),
    // so that it is still there, its terminal to be read, after the open of
    // the first.
    TempDir dir;
    const std::string held = dir.Write("held.fd", cli::EventBytes(6, 0));
    const int holder = open(held.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const std::string exe = TornavelExe();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child: a session of its own without a terminal, as a service
        // has it; the streams elsewhere.
        setsid();
        const int null = open("/dev/null", O_RDWR | O_NOCTTY);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        signal(SIGHUP, SIG_DFL);
        execl(exe.c_str(), exe.c_str(), "-w20", "7:30", pty.c_str(), held.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);

    // Once a report names the terminal, the run has opened it.
    const std::string seen = ReadUntil(err[0], pty, 10);
    EXPECT_NE(seen.find(pty), std::string::npos) << seen;
    EXPECT_EQ(ControllingTerminal(pid), 0) << "the run took " << pty << " for its terminal";

    // Hanging the terminal up reaches no run that does not hold it.
    close(master);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(holder);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string rest = ReadUntil(err[0], "active: ", 5);
    close(err[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n"
                                   << seen << rest;
    // The superuser refuses the terminal at its open, a user at its header.
    EXPECT_EQ(WEXITSTATUS(status), geteuid() == 0 ? 1 : 2) << seen << rest;
    EXPECT_EQ(FileContents(held), cli::WithTime(cli::EventBytes(6, 0), 7, 30));
}

}  // namespace
