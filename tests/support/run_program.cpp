/*
 * Runs a program with posix_spawn, feeds its standard input and collects its output, error text
 * and exit status. Three pipes join the two processes, and a single poll loop serves them
 * together, so that a full pipe in one direction does not stall the others. The loop ends when
 * both outputs have ended and the input is closed, or at the deadline, when the child is killed.
 * Only then is the child reaped and its status stored.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    int outPipe[2], errPipe[2], inPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Once the dup2 actions are done the child must drop the original ends: holding its own copy
    // of inPipe[1], it would never see its input end.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    for (const auto& e : options.env) envStore.push_back(e);
    // The pointers are taken only after envStore is complete, because a later push_back could move
    // the strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // No child exists to be reaped here, and the result keeps its exit code of -1.
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    // Feed standard input, then close it so the child sees its end.
    signal(SIGPIPE, SIG_IGN);
    size_t fed = 0;
    const std::string& in = options.stdinText;
    // With a blocking descriptor, a text larger than the pipe's free space would hold up the loop
    // while the child waits for its output to be read.
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    int inFd = inPipe[1];
    if (in.empty()) {
        close(inFd);
        inFd = -1;
    }

    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000));
    int open = 2;
    char buf[65536];
    while (open > 0 || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outPipe[0] >= 0) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errPipe[0] >= 0) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is worked out anew on each pass, so interrupted polls do not extend the
        // limit. A killed child is reported through signal, with exitCode still -1.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, n, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < n; ++i) {
            // Any event counts, not just POLLIN: a hang-up without data must reach the read below,
            // whose 0 closes the stream.
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, in.data() + fed, in.size() - fed);
                if (w > 0) fed += static_cast<size_t>(w);
                // With SIGPIPE ignored, writing to a child that has closed its input gives -1,
                // which ends the feeding early.
                if (w < 0 || fed == in.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r > 0) {
                (fds[i].fd == outPipe[0] ? result.out : result.err)
                    .append(buf, static_cast<size_t>(r));
            } else {
                if (fds[i].fd == outPipe[0])
                    outPipe[0] = -1;
                else
                    errPipe[0] = -1;
                close(fds[i].fd);
                --open;
            }
        }
    }
    if (inFd >= 0) close(inFd);
    if (outPipe[0] >= 0) close(outPipe[0]);
    if (errPipe[0] >= 0) close(errPipe[0]);

    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}
