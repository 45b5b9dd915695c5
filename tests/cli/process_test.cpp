// The program in the process that a shell, cron or a supervisor gives it:
// closed standard streams, standard output a pipe whose reader has gone
// (SIGPIPE at its default disposition, as a shell leaves it), a log that is
// a FIFO with a slow reader. Whatever the process looks like, every file is
// tried, each event file changes in its two time bytes only, and the log
// holds every message.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_util.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#endif

namespace {

using cli::ActiveTail;
using cli::Changing;
using cli::CountOf;
using cli::EndsWork;
using cli::EventBytes;
using cli::EventFiles;
using cli::kNotes;
using cli::Tornavel;
using cli::WithTime;

// The streams a run is started with; the others are pipes as usual.
struct Streams {
    const char* name;
    Stream in, out, err;
};

const Streams kClosedStreams[] = {
    {"StdoutClosed", Stream::kPipe, Stream::kClosed, Stream::kPipe},
    {"StderrClosed", Stream::kPipe, Stream::kPipe, Stream::kClosed},
    {"AllClosed", Stream::kClosed, Stream::kClosed, Stream::kClosed},
};

void PrintTo(const Streams& s, std::ostream* os) {
    *os << s.name;
}

class ClosedStreams : public ::testing::TestWithParam<Streams> {};

// A closed standard handle must not become the number of a file the program
// opens: the console's messages would land in it.
TEST_P(ClosedStreams, NoFileReceivesAConsoleMessage) {
    const Streams& s = GetParam();
    TempDir dir;
    dir.Write("event.fd", EventBytes(6, 0));
    dir.Write("notes.txt", kNotes);
    RunOptions options;
    options.cwd = dir.path().string();
    options.stdinStream = s.in;
    options.stdoutStream = s.out;
    options.stderrStream = s.err;
    const auto r = Tornavel({"-lrun.log", "7", "event.fd", "notes.txt"}, options);

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 0));
    EXPECT_EQ(dir.Read("notes.txt"), kNotes);
    const std::string changing = Changing("06:00", "07:00", dir.File("event.fd"));
    const std::string rejected = "ERROR! not an event.fd file or broken: " + dir.File("notes.txt");
    EXPECT_TRUE(
        std::regex_match(dir.ReadText("run.log"),
                         std::regex("\\nTornavel v0\\.10 - [^\\n]*\\n" + RegexLiteral(changing) +
                                    RegexLiteral(rejected + "\n") + "active: [^\\n]*\\n")))
        << dir.ReadText("run.log");
    if (s.out == Stream::kPipe) {
        EXPECT_EQ(r.out, changing);
    }
    if (s.err == Stream::kPipe) {
        EXPECT_TRUE(EndsWork(r.err, rejected + "\n")) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStreams, ::testing::ValuesIn(kClosedStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard output is a pipe whose reader has gone, over 2,000 files: the
// first write fails, is reported once naming the console, and standard
// output is left out; the log has every change line. (On Windows the system
// reports such a pipe in two ways, both a broken pipe.)
TEST(BrokenPipe, ThousandsOfFilesGiveOneReport) {
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "e%04d.fd", i);
        dir.Write(name, EventBytes(6, 0));
        names.push_back(name);
    }
    std::vector<std::string> args{"-lrun.log", "7"};
    args.insert(args.end(), names.begin(), names.end());
    RunOptions options;
    options.cwd = dir.path().string();
    options.stdoutStream = Stream::kBrokenPipe;
    options.timeoutSeconds = 120;
    const auto r = Tornavel(args, options);

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 1000);
    const std::string report = "Tornavel: error: standard output Write-F can't write\n";
    EXPECT_EQ(r.err.find(report), 0u) << r.err.substr(0, 1000);
    EXPECT_EQ(CountOf(r.err, "Write-F can't write"), 1u) << r.err.substr(0, 1000);
    EXPECT_EQ(CountOf(r.err, "  (errno " + std::to_string(EPIPE) + ", "), 1u)
        << r.err.substr(0, 1000);
    const std::string log = dir.ReadText("run.log");
    EXPECT_EQ(CountOf(log, "changing @-event"), names.size());
    EXPECT_EQ(CountOf(log, report), 1u);
    size_t unchanged = 0;
    for (const auto& name : names)
        if (dir.Read(name) != WithTime(EventBytes(6, 0), 7, 0)) ++unchanged;
    EXPECT_EQ(unchanged, 0u);
}

#if !defined(_WIN32)

void ExpectAllChanged(const TempDir& dir, const std::vector<std::string>& names) {
    size_t unchanged = 0;
    for (const auto& name : names)
        if (dir.Read(name) != WithTime(EventBytes(6, 0), 7, 0)) ++unchanged;
    EXPECT_EQ(unchanged, 0u) << "of " << names.size() << " files";
}

// The report of the console whose pipe has lost its reader.
std::string BrokenConsole(const std::string& count) {
    return "Tornavel: error: standard output Write-F can't write\n  pos 0x0, count " + count +
           "\n  (errno " + std::to_string(EPIPE) + ", " + std::strerror(EPIPE) + ")\n";
}

// Standard output is a pipe that nobody reads any more. The write fails, is
// reported once through the other channels, and the console is left out for
// the rest of the run: every file is changed and the log tells the truth.
TEST(BrokenPipe, EveryFileIsChangedAndReportedOnce) {
    TempDir dir;
    const auto names = EventFiles(dir, 50);
    std::vector<std::string> args{"-lrun.log", "7"};
    args.insert(args.end(), names.begin(), names.end());
    RunOptions options;
    options.cwd = dir.path().string();
    options.stdoutStream = Stream::kBrokenPipe;
    const auto r = Tornavel(args, options);

    EXPECT_EQ(r.signal, 0) << "ended by a signal";
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectAllChanged(dir, names);
    const std::string first = Changing("06:00", "07:00", dir.File(names[0]));
    const std::string report = BrokenConsole(std::to_string(first.size()));
    EXPECT_TRUE(EndsWork(r.err, report)) << r.err;
    const std::string log = dir.ReadText("run.log");
    EXPECT_EQ(CountOf(log, "changing @-event"), names.size()) << log;
    EXPECT_EQ(CountOf(log, report), 1u) << log;
}

// The shell's own form of it: a reader that takes one line and goes, while
// the program has more lines than the pipe holds to write. The shell leaves
// SIGPIPE at its default.
TEST(BrokenPipe, APipelineThatStopsReadingEndsNothingEarly) {
    TempDir dir;
    const auto names = EventFiles(dir, 2000);
    std::vector<std::string> argv{"/bin/sh", "-c", "\"$0\" -lrun.log 7 \"$@\" | head -n 1",
                                  TornavelExe()};
    argv.insert(argv.end(), names.begin(), names.end());
    RunOptions options;
    options.cwd = dir.path().string();
    const RunResult r = RunProgram(argv, options);

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Changing("06:00", "07:00", dir.File(names[0])));
    ExpectAllChanged(dir, names);
    const std::string log = dir.ReadText("run.log");
    EXPECT_EQ(CountOf(log, "changing @-event"), names.size());
    EXPECT_EQ(CountOf(r.err, "Write-F can't write"), 1u) << r.err;
}

// A log that is a FIFO whose reader starts reading half a second late: the
// pipe fills up and the program waits for room instead of losing lines.
TEST(FifoLog, ASlowReaderGetsEveryLine) {
    TempDir dir;
    const auto names = EventFiles(dir, 1500);
    ASSERT_EQ(mkfifo(dir.File("run.log").c_str(), 0600), 0);
    // Opened before the program starts, so that its open finds a reader.
    const int reader = open(dir.File("run.log").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string got;
    std::thread slow([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        fcntl(reader, F_SETFL, 0);
        char buf[4096];
        for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<size_t>(n));
    });
    std::vector<std::string> args{"-q", "-lrun.log", "7"};
    args.insert(args.end(), names.begin(), names.end());
    const auto r = Tornavel(args, dir.path().string());
    slow.join();
    close(reader);

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(EndsWork(r.err)) << r.err.substr(0, 2000);
    ExpectAllChanged(dir, names);
    EXPECT_EQ(CountOf(got, "changing @-event"), names.size());
    EXPECT_NE(got.find(Changing("06:00", "07:00", dir.File(names.back()))), std::string::npos);
}

#endif  // !_WIN32

}  // namespace
