// Messages that cannot lie: a name cannot forge a line of the log or reach a
// terminal raw, a long path is named whole and no line runs into the next, a
// name that does not resolve is named as it was given, and a log that keeps
// failing (its reader gone, its file-size limit reached) is reported once.
//
// Built for POSIX only: the names hold line feeds and escape characters, the
// runs need FIFOs, a shell's ulimit and a deleted current directory.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_util.h"

namespace fs = std::filesystem;

namespace {

using cli::Changing;
using cli::EndsWork;
using cli::EventBytes;
using cli::ShellQuoted;
using cli::Tornavel;
using cli::WithTime;

class Messages : public cli::InTempDir {
  protected:
    // `count` event files e0000.fd ... at 06:00 in `sub` (relative to the
    // test's directory); their names as given.
    std::vector<std::string> EventFiles(int count, const std::string& sub = "") {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "e%04d.fd", i);
            const std::string path = sub.empty() ? name : sub + "/" + name;
            dir.Write(path, EventBytes(6, 0));
            names.push_back(path);
        }
        return names;
    }
    void ExpectAllChanged(const std::vector<std::string>& names) {
        size_t unchanged = 0;
        for (const auto& name : names)
            if (dir.Read(name) != WithTime(EventBytes(6, 0), 7, 0)) ++unchanged;
        EXPECT_EQ(unchanged, 0u) << "of " << names.size() << " files";
    }
    // The program in the test's directory through `sh -c script`, with the
    // program's path as $0 and `args` after it.
    RunResult Shell(const std::string& script, const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/bin/sh", "-c", script, TornavelExe()};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.cwd = Cwd();
        return RunProgram(argv, options);
    }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The log's lines after its header (an empty line and the version line).
std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines = Lines(log);
    if (lines.size() >= 2) lines.erase(lines.begin(), lines.begin() + 2);
    return lines;
}

// A directory whose name ends with a forged change line, reached by a wild
// card, and a name full of terminal controls: each file has one line of its
// own on standard output and in the log, the forged text stays inside the
// quoted name, and no escape character reaches the console.
TEST_F(Messages, ANameCannotForgeALineOrDriveTheTerminal) {
    const std::string forged = "changing @-event from 06:00 to 22:00 in ";
    const std::string newline = "n1\n" + forged;
    const std::string escape = "\x1b]0;owned\x07\x1b[2J";
    fs::create_directory(Path(newline));
    fs::create_directory(Path(escape));
    dir.Write(newline + "/e.fd", EventBytes(6, 0));
    dir.Write(escape + "/e.fd", EventBytes(6, 0));
    dir.Write(escape + ".fd", "\x40\x80\x2A");

    const RunResult r = Shell("exec \"$0\" -lrun.log 7 */e.fd \"$@\"", {escape + ".fd"});
    const std::string err = cli::StripBanner(r.err);
    EXPECT_EQ(r.exitCode, 2) << err;
    const std::string shownEscape = "\\x1B]0;owned\\x07\\x1B[2J";
    std::vector<std::string> changes{
        Changing("06:00", "07:00", ShellQuoted(Cwd() + "/" + shownEscape + "/e.fd")),
        Changing("06:00", "07:00", ShellQuoted(Cwd() + "/n1\\n" + forged + "/e.fd")),
    };
    // The shell's order of the two depends on its collation.
    if (r.out.rfind(changes[1], 0) == 0) std::swap(changes[0], changes[1]);
    EXPECT_EQ(r.out, changes[0] + changes[1]);
    const std::string shortFile =
        "ERROR! can't read 7 bytes from " + ShellQuoted(Cwd() + "/" + shownEscape + ".fd") + "\n";
    EXPECT_TRUE(EndsWork(err, shortFile)) << err;
    for (const std::string& text : {r.out, r.err})
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;

    const std::string log = dir.Read("run.log");
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_EQ(lines.size(), 4u) << log;
    EXPECT_EQ(lines[0] + "\n", changes[0]);
    EXPECT_EQ(lines[1] + "\n", changes[1]);
    EXPECT_EQ(lines[2] + "\n", shortFile);
    EXPECT_EQ(lines[3].rfind("active: ", 0), 0u) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    for (const std::string& line : Lines(r.out + log)) EXPECT_NE(line.rfind(forged, 0), 0u) << line;
    EXPECT_EQ(dir.Read(newline + "/e.fd"), WithTime(EventBytes(6, 0), 7, 0));
    EXPECT_EQ(dir.Read(escape + "/e.fd"), WithTime(EventBytes(6, 0), 7, 0));
}

// The program started under a name with a line feed in it: the "renamed
// to" line and the usage line quote the name.
TEST_F(Messages, AProgramNameWithALineFeedIsQuoted) {
    const std::string prog = Path("tor\nnavel");
    cli::InstallProgramAs(prog);
    const auto r = Tornavel({"-h"}, Cwd(), prog);
    EXPECT_EQ(r.exitCode, 123);
    EXPECT_EQ(r.err, "Tornavel renamed to $'tor\\nnavel'\n");
    const std::string usage = "Usage: " + ShellQuoted(Cwd() + "/tor\\nnavel") + " [options] ";
    EXPECT_NE(r.out.find("\n" + usage), std::string::npos) << r.out;
}

// A path of 2,500 characters, in nested directories, is named whole in its
// change line, on standard output and in the log, and the next file's line
// begins a line of its own.
TEST_F(Messages, ALongPathIsNamedWholeAndEndsItsLine) {
    // Cwd() + "/" + deep + "e.fd": 2,500 characters, in steps of 201.
    size_t remaining = 2500 - Cwd().size() - 1 - 4;
    std::string deep;
    for (; remaining > 255; remaining -= 201) deep += std::string(200, 'd') + "/";
    deep += std::string(remaining - 1, 'd') + "/";
    fs::create_directories(Path(deep));
    const std::string longName = deep + "e.fd";
    dir.Write(longName, EventBytes(6, 0));
    dir.Write("e.fd", EventBytes(6, 0));
    ASSERT_EQ((Cwd() + "/" + longName).size(), 2500u);

    const auto r = Tornavel({"-lrun.log", "7", longName, "e.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 300);
    const std::string changes =
        Changing("06:00", "07:00", Path(longName)) + Changing("06:00", "07:00", Path("e.fd"));
    EXPECT_EQ(r.out, changes);
    const std::vector<std::string> lines = LogLines(dir.Read("run.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n", changes);
    EXPECT_EQ(dir.Read(longName), WithTime(EventBytes(6, 0), 7, 0));
}

// In a current directory that was removed after the program's shell went
// into it, a relative name has no absolute path: the reports name the text
// as it was given, the log's too.
TEST_F(Messages, InADeletedCurrentDirectoryTheGivenNameIsReported) {
    fs::create_directory(Path("gone"));
    const RunResult r =
        Shell("cd gone && rmdir \"$PWD\" && exec \"$0\" -lrun.log 7 e.fd \"$@\"", {"sub/f.fd"});
    const std::string err = cli::StripBanner(r.err);
    EXPECT_EQ(r.exitCode, 1) << err;
    EXPECT_EQ(r.out, "");
    const std::string enoent = "  (errno 2, " + std::string(std::strerror(ENOENT)) + ")\n";
    EXPECT_TRUE(EndsWork(err, "Tornavel: error: file \"run.log\" Open-F can't open\n" + enoent +
                                  "can't open run.log as logfile\n" +
                                  "Tornavel: error: file \"e.fd\" Open-F can't open\n" + enoent +
                                  "Tornavel: error: file \"sub/f.fd\" Open-F can't open\n" +
                                  enoent))
        << err;
    EXPECT_FALSE(fs::exists(Path("gone")));
}

// The reader of a FIFO log takes the first lines and goes, while the program
// has more lines than the pipe holds: the broken log is reported once, left
// out, and every file is still changed and named on standard output.
TEST_F(Messages, AFifoLogWhoseReaderGoesIsReportedOnce) {
    const auto names = EventFiles(1000);
    ASSERT_EQ(mkfifo(Path("run.log").c_str(), 0600), 0);
    // Open before the program starts, so that its open finds a reader; not
    // inherited, so that the reader is gone when this end closes.
    const int reader = open(Path("run.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string got;
    std::thread brief([&] {
        struct pollfd p = {reader, POLLIN, 0};
        if (poll(&p, 1, 30000) > 0) {
            char buf[64];
            ssize_t n = read(reader, buf, sizeof buf);
            if (n > 0) got.assign(buf, static_cast<size_t>(n));
        }
        close(reader);
    });
    std::vector<std::string> args{"-lrun.log", "7"};
    args.insert(args.end(), names.begin(), names.end());
    const auto r = Tornavel(args, Cwd());
    brief.join();

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 1000);
    EXPECT_EQ(got.rfind("\nTornavel v", 0), 0u) << got;
    EXPECT_EQ(Count(r.out, "changing @-event"), names.size());
    EXPECT_EQ(Count(r.err, "Write-F can't write\n"), 1u) << r.err.substr(0, 1000);
    EXPECT_EQ(Count(r.err, "Tornavel: error: file \"" + Path("run.log") +
                               "\" Write-F can't write\n" + "  pos 0x"),
              1u);
    EXPECT_EQ(Count(r.err, "  (errno 32, " + std::string(std::strerror(EPIPE)) + ")\n"), 1u);
    ExpectAllChanged(names);
}

// A log under a file-size limit (SIGXFSZ ignored, as the program has it):
// the write that meets the limit is reported once, the log is left out, and
// the run goes on with every file.
TEST_F(Messages, ALogAtItsFileSizeLimitIsReportedOnce) {
    const auto names = EventFiles(60);
    const RunResult r = Shell("trap '' XFSZ; ulimit -f 2 && exec \"$0\" -lrun.log 7 \"$@\"", names);
    const std::string err = cli::StripBanner(r.err);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << err;
    EXPECT_EQ(Count(r.out, "changing @-event"), names.size());
    EXPECT_EQ(Count(err, "Write-F can't write\n"), 1u) << err;
    EXPECT_EQ(Count(err, "  (errno 27, " + std::string(std::strerror(EFBIG)) + ")\n"), 1u) << err;
    EXPECT_TRUE(EndsWork(err.substr(err.find(")\n") + 2))) << err;
    const std::string log = dir.Read("run.log");
    EXPECT_LE(log.size(), 2048u);
    EXPECT_GT(log.size(), 512u);
    ExpectAllChanged(names);
}

}  // namespace
