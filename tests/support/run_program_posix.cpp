// The child-process runner on POSIX: posix_spawn with pipes for the standard
// streams the options ask to collect, the child started as a shell starts a
// command (default signal dispositions, no signal blocked).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>

#include "support/run_program.h"

extern char** environ;

namespace {

// One standard stream of the child: the end it gets (-1 when it gets none)
// and the end this process keeps (-1 when it keeps none).
struct Channel {
    int child = -1;
    int parent = -1;
};

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Sets up stream `fd` of the child as `mode` asks.
bool MakeChannel(int fd, Stream mode, const RunOptions& options, Channel& c) {
    if (mode == Stream::kClosed) return true;
    if (mode == Stream::kFile) {
        c.child = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        return c.child >= 0;
    }
    int ends[2];
    if (pipe(ends) != 0) return false;
    const bool input = fd == 0;
    c.child = input ? ends[0] : ends[1];
    c.parent = input ? ends[1] : ends[0];
    // A broken pipe: nobody is left to read what the child writes.
    if (mode == Stream::kBrokenPipe) CloseFd(c.parent);
    return true;
}

// The child's signal state: every signal at its default disposition, but
// SIGPIPE when the options keep it ignored (an ignored signal stays ignored
// across exec, and this process ignores it); no signal blocked.
void ShellSignals(posix_spawnattr_t& attr, const RunOptions& options) {
    sigset_t defaults;
    sigfillset(&defaults);
    if (options.ignoreSigpipe) sigdelset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    // This process feeds the child's input; a child that ends early must
    // not end it.
    signal(SIGPIPE, SIG_IGN);

    Channel ch[3];
    const Stream modes[3] = {options.stdinStream, options.stdoutStream, options.stderrStream};
    bool made = true;
    for (int fd = 0; fd < 3; ++fd) made = made && MakeChannel(fd, modes[fd], options, ch[fd]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) {
        if (ch[fd].child >= 0)
            posix_spawn_file_actions_adddup2(&actions, ch[fd].child, fd);
        else
            posix_spawn_file_actions_addclose(&actions, fd);
    }
    for (const Channel& c : ch) {
        if (c.child >= 0) posix_spawn_file_actions_addclose(&actions, c.child);
        if (c.parent >= 0) posix_spawn_file_actions_addclose(&actions, c.parent);
    }
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    ShellSignals(attr, options);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    for (const auto& e : options.env) envStore.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc =
        made ? posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data()) : -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    for (Channel& c : ch) CloseFd(c.child);
    if (rc != 0) {
        for (Channel& c : ch) CloseFd(c.parent);
        return result;
    }

    // A silent input stays open, unwritten, until the child has ended.
    int silentFd = -1;
    if (options.stdinStream == Stream::kSilent) std::swap(silentFd, ch[0].parent);
    // Feed standard input, then close it so the child sees its end.
    size_t fed = 0;
    const std::string& in = options.stdinText;
    int& inFd = ch[0].parent;
    if (inFd >= 0) fcntl(inFd, F_SETFL, O_NONBLOCK);
    if (in.empty()) CloseFd(inFd);

    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000));
    char buf[65536];
    while (ch[1].parent >= 0 || ch[2].parent >= 0 || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        for (int fd = 1; fd < 3; ++fd)
            if (ch[fd].parent >= 0) fds[n++] = {ch[fd].parent, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, n, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, in.data() + fed, in.size() - fed);
                if (w > 0) fed += static_cast<size_t>(w);
                if (w < 0 || fed == in.size()) CloseFd(inFd);
                continue;
            }
            const int stream = fds[i].fd == ch[1].parent ? 1 : 2;
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r > 0)
                (stream == 1 ? result.out : result.err).append(buf, static_cast<size_t>(r));
            else
                CloseFd(ch[stream].parent);
        }
    }
    for (Channel& c : ch) CloseFd(c.parent);

    int status = 0;
    waitpid(pid, &status, 0);
    CloseFd(silentFd);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}
