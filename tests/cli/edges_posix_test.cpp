// The program at the edges of the process it is given: a closed standard
// stream where no null device can be opened, a file-size limit, and a
// termination signal in the middle of a run. Started as a shell or a
// supervisor starts it; whatever happens, no file gets a message, every file
// is tried or the run ends by the signal, and the log never names a file
// that was not changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_util.h"
#include "support/sanitizer.h"

namespace {

using cli::Changing;
using cli::CountOf;
using cli::EndsWork;
using cli::EventBytes;
using cli::EventFiles;
using cli::kNotes;
using cli::Tornavel;
using cli::WithTime;

bool Changed(const TempDir& dir, const std::string& name) {
    return dir.Read(name) == WithTime(EventBytes(6, 0), 7, 0);
}

// The header's time bytes of `path` as hour * 100 + minute, -1 when they
// cannot be read: the quick look of the runs over thousands of files.
int HeaderTime(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    unsigned char h[7];
    const ssize_t n = fd < 0 ? -1 : ::pread(fd, h, sizeof h, 0);
    if (fd >= 0) ::close(fd);
    return n == 7 ? h[3] * 100 + h[4] : -1;
}

// Puts 06:00 back into the header of `path`.
void ResetTime(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    const unsigned char t[2] = {6, 0};
    const bool done = fd >= 0 && ::pwrite(fd, t, 2, 3) == 2;
    if (fd >= 0) ::close(fd);
    ASSERT_TRUE(done) << path;
}

// ---- no null device ----

// The command that runs a shell script in a mount namespace of its own
// (the superuser's, or an unprivileged user namespace's), or empty.
std::vector<std::string> NamespaceShell() {
    if (geteuid() == 0) return {"/usr/bin/unshare", "-m", "/bin/sh", "-c"};
    return {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c"};
}

// Why no namespace with an empty /dev can be made here, or empty.
std::string NoEmptyDev() {
    std::vector<std::string> argv = NamespaceShell();
    argv.push_back("mount -t tmpfs tmpfs /dev && test ! -e /dev/null");
    if (RunProgram(argv).exitCode != 0)
        return "cannot make a mount namespace with an empty /dev here (unshare refused)";
    return "";
}

// The program started in such a namespace, with `redirect` (shell
// redirections) applied to it. The streams it does not close are pipes.
cli::Result InEmptyDev(const std::vector<std::string>& args, const std::string& redirect,
                       const std::string& cwd, const std::string& wrapper = "") {
    // Never a redirection to /dev/null in there: the shell would make it a
    // plain file.
    std::vector<std::string> argv = NamespaceShell();
    argv.push_back("mount -t tmpfs tmpfs /dev || exit 99; exec " + wrapper + " \"$0\" \"$@\" " +
                   redirect);
    argv.push_back(TornavelExe());
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = cwd;
    RunResult r = RunProgram(argv, options);
    return cli::Result{r.exitCode, r.out, cli::StripBanner(r.err), r.err, r.signal};
}

struct ClosedCase {
    const char* name;
    const char* redirect;
    bool out, err;  // still open
    bool log;       // with -lrun.log
    bool notes;     // a file that is not an event file after the event file
};

void PrintTo(const ClosedCase& c, std::ostream* os) {
    *os << c.name;
}

const ClosedCase kClosedCases[] = {
    {"StdoutClosed", ">&-", false, true, false, true},
    {"StdoutClosedEventFileAlone", ">&-", false, true, false, false},
    {"StderrClosed", "2>&-", true, false, false, true},
    {"StdinClosed", "<&-", true, true, false, true},
    {"AllClosedWithLog", "<&- >&- 2>&-", false, false, true, true},
};

class NoNullDevice : public cli::InTempDir, public ::testing::WithParamInterface<ClosedCase> {};

// A console closed at start-up holds its number with a pipe end and takes
// the messages silently: the event file changes in its two time bytes only,
// the other file stays as it was, no report names a console.
TEST_P(NoNullDevice, NoFileReceivesAConsoleMessage) {
    const std::string why = NoEmptyDev();
    if (!why.empty()) GTEST_SKIP() << why;
    const ClosedCase& c = GetParam();
    dir.Write("e.fd", EventBytes(6, 0));
    dir.Write("notes.txt", kNotes);
    std::vector<std::string> args{"7", Path("e.fd")};
    if (c.notes) args.push_back(Path("notes.txt"));
    if (c.log) args.insert(args.begin(), "-l" + Path("run.log"));
    const cli::Result r = InEmptyDev(args, c.redirect, Cwd());

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, c.notes ? 3 : 0) << r.err;
    EXPECT_EQ(dir.Read("e.fd"), WithTime(EventBytes(6, 0), 7, 0));
    EXPECT_EQ(dir.Read("notes.txt"), kNotes);
    const std::string changing = Changing("06:00", "07:00", Path("e.fd"));
    const std::string rejected =
        c.notes ? "ERROR! not an event.fd file or broken: " + Path("notes.txt") + "\n" : "";
    if (c.out) EXPECT_EQ(r.out, changing);
    if (c.err) EXPECT_TRUE(EndsWork(r.err, rejected)) << r.err;
    if (c.log) {
        EXPECT_TRUE(std::regex_match(dir.Read("run.log"),
                                     std::regex("\\nTornavel v0\\.10 - [^\\n]*\\n" +
                                                cli::Quote(changing + rejected) + "active: .*\\n")))
            << dir.Read("run.log");
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, NoNullDevice, ::testing::ValuesIn(kClosedCases),
                         [](const auto& info) { return std::string(info.param.name); });

using NoStandardHandle = cli::InTempDir;

// Two handles at most, the null device missing: a pipe cannot be made for
// the closed standard output, so the run ends before it opens any file,
// saying why on standard error.
TEST_F(NoStandardHandle, TheRunEndsBeforeAnyFileIsOpened) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer run-time needs handles of its own";
    const std::string why = NoEmptyDev();
    if (!why.empty()) GTEST_SKIP() << why;
    dir.Write("e.fd", EventBytes(6, 0));
    const cli::Result r =
        InEmptyDev({"7", Path("e.fd")}, ">&-", Cwd(), "/usr/bin/prlimit --nofile=2");

    EXPECT_EQ(r.exitCode, 251) << r.rawErr;
    EXPECT_EQ(r.rawErr, "Tornavel: error: can't hold a closed standard handle (errno " +
                            std::to_string(EMFILE) + ", " + std::strerror(EMFILE) + ")\n");
    EXPECT_EQ(dir.Read("e.fd"), EventBytes(6, 0));
}

// ---- file-size limit ----

// The program under a file-size limit of `bytes`, set by prlimit.
std::vector<std::string> Limited(long bytes, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/prlimit", "--fsize=" + std::to_string(bytes),
                                  TornavelExe()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

using FileSizeLimit = cli::InTempDir;

// Under a limit of 0 no byte can be written anywhere, not even the header
// in place (the limit is checked against the write's end): each file fails
// at its write, is reported, and the next one is tried.
TEST_F(FileSizeLimit, ZeroFailsEveryWriteAndEveryFileIsTried) {
    const auto names = EventFiles(dir, 3);
    std::vector<std::string> args{"7"};
    args.insert(args.end(), names.begin(), names.end());
    RunOptions options;
    options.cwd = Cwd();
    options.stdoutStream = Stream::kFile;
    options.outputFile = Path("out.txt");
    const RunResult r = RunProgram(Limited(0, args), options);

    EXPECT_EQ(r.signal, 0) << strsignal(r.signal);
    EXPECT_EQ(r.exitCode, 5) << r.err;
    for (const auto& name : names) {
        EXPECT_EQ(dir.Read(name), EventBytes(6, 0)) << name;
        EXPECT_EQ(CountOf(r.err, "file \"" + Path(name) + "\" Write-F can't write"), 1u)
            << name << "\n"
            << r.err;
    }
    EXPECT_NE(r.err.find(std::string("(errno ") + std::to_string(EFBIG) + ", " +
                         std::strerror(EFBIG) + ")"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(dir.Read("out.txt"), "");
}

// A log that reaches the limit fails as a channel; the files are small and
// written in place below it, so every one is changed and shown on standard
// output.
TEST_F(FileSizeLimit, ALogAtTheLimitFailsAsAChannelAndTheRunGoesOn) {
    const long kLimit = 1024;
    const auto names = EventFiles(dir, 100);
    std::vector<std::string> args{"-lrun.log", "7"};
    args.insert(args.end(), names.begin(), names.end());
    RunOptions options;
    options.cwd = Cwd();
    const RunResult r = RunProgram(Limited(kLimit, args), options);

    EXPECT_EQ(r.signal, 0) << strsignal(r.signal);
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
    for (const auto& name : names) EXPECT_TRUE(Changed(dir, name)) << name;
    EXPECT_EQ(CountOf(r.out, "changing @-event"), names.size());
    EXPECT_NE(r.out.find(Changing("06:00", "07:00", Path(names.back()))), std::string::npos);
    EXPECT_LE(dir.Read("run.log").size(), static_cast<size_t>(kLimit));
    EXPECT_NE(r.err.find("file \"" + Path("run.log") + "\" Write-F can't write"), std::string::npos)
        << r.err.substr(0, 2000);
}

// ---- a current directory without an absolute path ----

// A run of the program in a current directory that `enter` makes in the
// child, between the fork and the exec (one that no path can name). Its
// standard output and error go into files of `dir`.
cli::Result RunWhere(const TempDir& dir, const std::function<bool()>& enter,
                     const std::vector<std::string>& args) {
    std::vector<std::string> argv{TornavelExe()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const std::string out = dir.File("out.txt");
    const std::string err = dir.File("err.txt");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0 || !enter()) ::_exit(120);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(raw[0], raw.data());
        ::_exit(121);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string rawErr = dir.Read("err.txt");
    return cli::Result{code, dir.Read("out.txt"), cli::StripBanner(rawErr), rawErr, 0};
}

// What a log holds after one run that changed `name` from 06:00 to 07:30.
std::string LogOfOneChange(const std::string& name) {
    return "\\nTornavel v0\\.10 - [^\\n]*\\n" + cli::Quote(Changing("06:00", "07:30", name)) +
           "active: \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\n";
}

using NoAbsolutePath = cli::InTempDir;

// The current directory removed under the run: a relative name has no
// absolute path then. It is opened as written, by the system's rules, and
// the messages show it as given; the log beside the event file too.
TEST_F(NoAbsolutePath, ARemovedCurrentDirectoryOpensNamesAsWritten) {
    dir.Write("x.fd", EventBytes(6, 0));
    ASSERT_EQ(::mkdir(Path("gone").c_str(), 0700), 0);
    const std::string gone = Path("gone");
    const auto r =
        RunWhere(dir, [&gone] { return ::chdir(gone.c_str()) == 0 && ::rmdir("../gone") == 0; },
                 {"-l../x.log", "7:30", "../x.fd"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, Changing("06:00", "07:30", "../x.fd"));
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    EXPECT_EQ(dir.Read("x.fd"), WithTime(EventBytes(6, 0), 7, 30));
    EXPECT_TRUE(std::regex_match(dir.Read("x.log"), std::regex(LogOfOneChange("../x.fd"))))
        << dir.Read("x.log");
}

// A chain of directories deeper than the longest path the system names
// (18 names of 250 characters), built and removed through directory handles,
// since no path reaches its end.
class DeepDirectory {
  public:
    DeepDirectory(const std::string& top, int levels) {
        fds_.push_back(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int i = 0; i < levels && fds_.back() >= 0; ++i) {
            if (::mkdirat(fds_.back(), kName.c_str(), 0700) != 0) break;
            fds_.push_back(
                ::openat(fds_.back(), kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        ok_ = static_cast<int>(fds_.size()) == levels + 1 && fds_.back() >= 0;
    }
    ~DeepDirectory() {
        for (size_t i = fds_.size(); i-- > 0;) {
            if (fds_[i] < 0) continue;
            for (const char* name : {"ev.fd", "deep.log"}) ::unlinkat(fds_[i], name, 0);
            ::close(fds_[i]);
            if (i > 0) ::unlinkat(fds_[i - 1], kName.c_str(), AT_REMOVEDIR);
        }
    }
    DeepDirectory(const DeepDirectory&) = delete;
    DeepDirectory& operator=(const DeepDirectory&) = delete;

    bool ok() const { return ok_; }
    // The handle of the deepest directory, and of the one above it.
    int deepest() const { return fds_.back(); }
    int above() const { return fds_[fds_.size() - 2]; }

    void Write(int at, const char* name, const std::string& bytes) const {
        const int fd = ::openat(at, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    std::string Read(int at, const char* name) const {
        std::string got;
        const int fd = ::openat(at, name, O_RDONLY | O_CLOEXEC);
        char buf[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<size_t>(n));
        if (fd >= 0) ::close(fd);
        return got;
    }

  private:
    const std::string kName = std::string(250, 'd');
    std::vector<int> fds_;
    bool ok_ = false;
};

// A current directory deeper than the system's longest path: the relative
// names are opened as written, the log one level up by its "..".
TEST_F(NoAbsolutePath, ACurrentDirectoryTooDeepToNameOpensNamesAsWritten) {
    DeepDirectory deep(Cwd(), 18);
    ASSERT_TRUE(deep.ok()) << std::strerror(errno);
    deep.Write(deep.deepest(), "ev.fd", EventBytes(6, 0));
    const int at = deep.deepest();
    const auto r =
        RunWhere(dir, [at] { return ::fchdir(at) == 0; }, {"-l../deep.log", "7:30", "ev.fd"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, Changing("06:00", "07:30", "ev.fd"));
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    EXPECT_EQ(deep.Read(deep.deepest(), "ev.fd"), WithTime(EventBytes(6, 0), 7, 30));
    const std::string log = deep.Read(deep.above(), "deep.log");
    EXPECT_TRUE(std::regex_match(log, std::regex(LogOfOneChange("ev.fd")))) << log;
}

// Where the absolute path can be made, ".." keeps its lexical meaning, as
// DOS has it: link/../x.fd is the x.fd beside the link, not the one beside
// the link's target, which the system would open. A plain relative name,
// opened as written, is the same file as its absolute path names.
TEST_F(NoAbsolutePath, DotDotIsStillResolvedByItsText) {
    ASSERT_EQ(::mkdir(Path("real").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(Path("real/deep").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("real/deep", Path("link").c_str()), 0);
    dir.Write("x.fd", EventBytes(6, 0));
    dir.Write("real/x.fd", EventBytes(6, 0));
    const auto r = Tornavel({"7:30", "link/../x.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("x.fd")));
    EXPECT_EQ(dir.Read("x.fd"), WithTime(EventBytes(6, 0), 7, 30));
    EXPECT_EQ(dir.Read("real/x.fd"), EventBytes(6, 0));
}

// ---- termination signals ----

// The program started directly, as a supervisor starts it: every signal at
// its default (or `ignored` ignored, as nohup leaves it), standard input
// empty, standard output and error into files of `dir` (standard output
// into `out` instead when that is a handle).
pid_t Start(const TempDir& dir, const std::vector<std::string>& args, int ignored = 0,
            int out = -1) {
    std::vector<std::string> argv{TornavelExe()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const std::string cwd = dir.path().string();
    const std::string outFile = dir.File("out.txt");
    const std::string err = dir.File("err.txt");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        if (ignored != 0) ::signal(ignored, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = out >= 0 ? out : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(120);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(raw[0], raw.data());
        ::_exit(121);
    }
    return pid;
}

// The wait status of `pid`, which is killed after `seconds`.
int Finish(pid_t pid, double seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end in " << seconds << " s";
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status;
}

bool Running(pid_t pid) {
    siginfo_t info = {};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// The paths that the change lines of `text` name.
std::vector<std::string> ChangeLines(const std::string& text) {
    static const std::string kLine = "changing @-event from 06:00 to 07:00 in ";
    std::vector<std::string> paths;
    for (size_t at = text.find(kLine); at != std::string::npos; at = text.find(kLine, at)) {
        at += kLine.size();
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        paths.push_back(text.substr(at, end - at));
    }
    return paths;
}

// Everything the FIFO's reader `fd` holds now.
std::string Drain(int fd) {
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    return got;
}

using TerminationSignal = cli::InTempDir;

// A signal sent at a random moment of a run over thousands of files: the
// run ends by that signal, and the files the log and standard output name
// are exactly the files that were changed: the one in hand when the signal
// came was finished, and no later one was started.
TEST_F(TerminationSignal, AtARandomMomentTheLogTellsTheTruth) {
    const int kFiles = 4000;
    const int kRuns = 30;
    auto names = EventFiles(dir, kFiles);
    std::vector<std::string> args{"-lrun.log", "7"};
    args.insert(args.end(), names.begin(), names.end());

    // How long a whole run takes here, to spread the signals over it.
    const auto t0 = std::chrono::steady_clock::now();
    const int whole = Finish(Start(dir, args));
    const double runMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0) << whole;
    for (const auto& name : names) ResetTime(dir.File(name));

    std::mt19937 random(20261225);
    std::uniform_real_distribution<double> moment(0.0, runMs);
    const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    int killed = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::remove(dir.File("run.log").c_str());
        std::remove(dir.File("out.txt").c_str());
        const int sig = kSignals[run % 3];
        const pid_t pid = Start(dir, args);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(moment(random)));
        ::kill(pid, sig);
        const int status = Finish(pid);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);  // the run was over before the signal
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), sig);
            ++killed;
        }
        std::set<std::string> changed;
        for (const auto& name : names) {
            const std::string path = dir.File(name);
            const int time = HeaderTime(path);
            if (time == 700) changed.insert(path);
            EXPECT_TRUE(time == 700 || time == 600) << path << ": " << time;
        }
        const std::string log = dir.Read("run.log");
        const auto logged = ChangeLines(log);
        EXPECT_EQ(std::set<std::string>(logged.begin(), logged.end()), changed);
        EXPECT_EQ(logged.size(), changed.size());
        EXPECT_TRUE(log.empty() || log.back() == '\n') << "a line cut short";
        const auto shown = ChangeLines(dir.Read("out.txt"));
        EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), changed);
        if (HasFailure()) break;
        for (const auto& path : changed) ResetTime(path);
    }
    EXPECT_GE(killed, kRuns / 4) << "the signals should mostly come during the run";
}

// Where the change lines wait for a reader that takes nothing.
enum class Stalled {
    kLogFifo,     // -l on a FIFO: a non-blocking handle, the wait is a poll
    kStdoutPipe,  // standard output a pipe: a blocking handle, the wait is the write
};

void PrintTo(Stalled s, std::ostream* os) {
    *os << (s == Stalled::kLogFifo ? "LogFifo" : "StdoutPipe");
}

class WaitingWrite : public cli::InTempDir, public ::testing::WithParamInterface<Stalled> {};

// The pipe fills and the change line of one file waits. A signal then gives
// that write up; the file is still written and closed, and the run ends by
// the signal at once.
TEST_P(WaitingWrite, IsGivenUpAndTheFileFinished) {
    const auto names = EventFiles(dir, 1500);
    std::vector<std::string> args{"7"};
    args.insert(args.end(), names.begin(), names.end());
    int reader = -1;
    pid_t pid = -1;
    if (GetParam() == Stalled::kLogFifo) {
        ASSERT_EQ(mkfifo(Path("run.log").c_str(), 0600), 0);
        reader = ::open(Path("run.log").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        args.insert(args.begin(), {"-q", "-lrun.log"});
        pid = Start(dir, args);
    } else {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        pid = Start(dir, args, 0, ends[1]);
        ::close(ends[1]);
        reader = ends[0];
        ::fcntl(reader, F_SETFL, O_NONBLOCK);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(Running(pid)) << "the write did not wait";

    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    const int status = Finish(pid, 10);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    const std::string got = Drain(reader);
    ::close(reader);

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_LT(took, 1.0);
    const auto shown = ChangeLines(got);
    ASSERT_LT(shown.size(), names.size());
    size_t changed = 0;
    while (changed < names.size() && Changed(dir, names[changed])) ++changed;
    for (size_t i = changed; i < names.size(); ++i)
        EXPECT_FALSE(Changed(dir, names[i])) << names[i] << " was started after the signal";
    // Every line that went out names its file; the file whose line waited
    // was finished without it.
    EXPECT_EQ(changed, shown.size() + 1);
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], Path(names[i]));
}

INSTANTIATE_TEST_SUITE_P(Stalled, WaitingWrite,
                         ::testing::Values(Stalled::kLogFifo, Stalled::kStdoutPipe),
                         [](const auto& info) {
                             return std::string(info.param == Stalled::kLogFifo ? "LogFifo"
                                                                                : "StdoutPipe");
                         });

// Another program's lock on the whole of `path` (an open-file-description
// lock, which the program's deny-write open meets): the handle that holds
// it, not inherited by the program; -1 when it could not be taken.
int HoldLocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A termination signal while the run waits (-w60) for a file that another
// program holds ends the run at once, as between files: the file waited
// for is not opened, the ones before it stay changed, the ones after it are
// not started, and the log and standard output name exactly the files
// changed.
TEST_F(TerminationSignal, DuringAWaitForAHeldFileEndsTheRunAtOnce) {
    const auto names = EventFiles(dir, 3);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        for (const auto& name : names) dir.Write(name, EventBytes(6, 0));
        std::remove(Path("run.log").c_str());
        const int held = HoldLocked(Path(names[1]));
        ASSERT_GE(held, 0) << std::strerror(errno);
        const pid_t pid = Start(dir, {"-w60", "-lrun.log", "7", names[0], names[1], names[2]});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Changed(dir, names[0]) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Well into the wait for the held file.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(Running(pid));
        const auto sent = std::chrono::steady_clock::now();
        ::kill(pid, sig);
        const int status = Finish(pid, 10);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        ::close(held);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_LT(took, 0.5);
        EXPECT_TRUE(Changed(dir, names[0]));
        EXPECT_EQ(dir.Read(names[1]), EventBytes(6, 0));
        EXPECT_EQ(dir.Read(names[2]), EventBytes(6, 0));
        const std::vector<std::string> first{Path(names[0])};
        EXPECT_EQ(ChangeLines(dir.Read("run.log")), first) << dir.Read("run.log");
        EXPECT_EQ(ChangeLines(dir.Read("out.txt")), first);
        EXPECT_EQ(dir.Read("err.txt").find("Open-F"), std::string::npos) << dir.Read("err.txt");
    }
}

// A log that another program holds is waited for before any file is in
// hand: a signal during that wait ends the run at once, nothing changed and
// nothing written to the log.
TEST_F(TerminationSignal, DuringTheLogsWaitEndsTheRunAtOnce) {
    dir.Write("e.fd", EventBytes(6, 0));
    dir.Write("run.log", "an earlier run\n");
    const int held = HoldLocked(Path("run.log"));
    ASSERT_GE(held, 0) << std::strerror(errno);
    const pid_t pid = Start(dir, {"-w60", "-lrun.log", "7", "e.fd"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Running(pid));
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    const int status = Finish(pid, 10);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ::close(held);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_LT(took, 0.5);
    EXPECT_EQ(dir.Read("e.fd"), EventBytes(6, 0));
    EXPECT_EQ(dir.Read("run.log"), "an earlier run\n");
}

// Started with SIGTERM ignored (nohup, a background job of sh): the signal
// does nothing, and once the reader reads the run ends as usual.
TEST_F(TerminationSignal, IgnoredAtStartItStaysIgnored) {
    const auto names = EventFiles(dir, 1500);
    ASSERT_EQ(mkfifo(Path("run.log").c_str(), 0600), 0);
    const int reader = ::open(Path("run.log").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::vector<std::string> args{"-q", "-lrun.log", "7"};
    args.insert(args.end(), names.begin(), names.end());
    const pid_t pid = Start(dir, args, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Running(pid));
    std::string got;
    for (int rounds = 0; rounds < 2000 && Running(pid); ++rounds) {
        got += Drain(reader);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int status = Finish(pid, 10);
    got += Drain(reader);
    ::close(reader);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const auto& name : names) EXPECT_TRUE(Changed(dir, name)) << name;
    EXPECT_EQ(ChangeLines(got).size(), names.size());
}

}  // namespace
