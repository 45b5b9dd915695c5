// The start of the program on POSIX, seen from outside: the system calls of
// a one-file run before its file (strace), and a termination signal that
// comes in the moment its handler is being installed. Built for POSIX only.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "support/run_program.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"

namespace {

const char kStrace[] = "/usr/bin/strace";

// The program's own calls in a one-file run with a time of day, from its
// first (the poll that tells which standard handles are open) to its exit,
// as strace lists them: the poll, SIGPIPE and SIGXFSZ ignored, one call for
// each of the four termination signals, the banner in one write, the
// current directory, the event file's calls (the read-only test among them
// as the superuser), the elapsed-time line, the final line end, and the
// exit's two lines. Nothing of the time zone: a time of day does not need
// it. What comes before the poll is the dynamic loader's and the C
// library's own start (here some 33 lines, 55 in all).
constexpr size_t kOwnCalls = 23;

class StartUp : public cli::InTempDir {};

TEST_F(StartUp, AOneFileRunMakesOnlyTheCallsItNeeds) {
    if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    // A sanitizer's run-time makes calls of its own while the program runs.
    if (kAddressSanitizer) GTEST_SKIP() << "a sanitizer build makes system calls of its own";
    dir.Write("e.fd", cli::EventBytes(6, 0));
    const std::string trace = Path("trace.txt");
    RunOptions options;
    options.cwd = Cwd();
    const RunResult r = RunProgram(
        {kStrace, "-o", trace, "-E", "TZ=Europe/Berlin", TornavelExe(), "7", "e.fd"}, options);
    if (r.exitCode != 0) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    std::vector<std::string> lines;
    {
        std::istringstream text(dir.Read("trace.txt"));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
    }
    EXPECT_EQ(dir.Read("e.fd"), cli::WithTime(cli::EventBytes(6, 0), 7, 0));
    size_t first = 0;
    while (first < lines.size() && lines[first].rfind("poll(", 0) != 0) ++first;
    ASSERT_LT(first, lines.size()) << "no poll of the standard handles in the trace";
    std::ostringstream own;
    for (size_t i = first; i < lines.size(); ++i) own << "  " << lines[i] << "\n";
    std::cout << "strace lines: " << lines.size() << ", the program's own: " << lines.size() - first
              << "\n";
    RecordProperty("strace_lines", static_cast<int>(lines.size()));
    EXPECT_LE(lines.size() - first, kOwnCalls) << own.str();

    size_t bannerWrites = 0;
    for (size_t i = first; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_EQ(line.find("localtime"), std::string::npos) << line;
        EXPECT_EQ(line.find("zoneinfo"), std::string::npos) << line;
        if (line.rfind("write(2, \"\\nTornavel v", 0) == 0) ++bannerWrites;
    }
    EXPECT_EQ(bannerWrites, 1u) << own.str();
    for (const char* sig : {"SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"}) {
        size_t calls = 0;
        for (size_t i = first; i < lines.size(); ++i)
            calls += lines[i].rfind(std::string("rt_sigaction(") + sig + ",", 0) == 0;
        EXPECT_EQ(calls, 1u) << sig << "\n" << own.str();
    }
}

// A termination signal in the moment its handler is being installed, before
// the program knows what it replaced (the preloaded sigaction raises it
// there): where the signal had its default action the run ends by it, as
// the default would have ended it, before any file; where the starter
// ignored it (nohup, sh's trap '') it is dropped, and the run goes on and
// changes the file.
struct Arrival {
    const char* name;
    int sig;
    bool ignored;
};

class SignalAtItsInstallation : public cli::InTempDir,
                                public ::testing::WithParamInterface<Arrival> {};

TEST_P(SignalAtItsInstallation, EndsTheRunOnlyWhereItsDefaultWould) {
    const Arrival& a = GetParam();
    dir.Write("e.fd", cli::EventBytes(6, 0));
    RunOptions options;
    options.cwd = Cwd();
    // The shell starts the program with the signal at its default, or
    // ignored; the stand-in is preloaded into the program alone. A
    // sanitizer's run-time wants to be the first library: the stand-in, which
    // calls on to it, comes before it.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    options.env = {"TORNAVEL_TEST_RAISE=" + std::to_string(a.sig),
                   std::string("SHIM=") + TORNAVEL_SIGACTION_SHIM,
                   std::string("SHIM_ASAN_OPTIONS=") +
                       (sanitizerOptions != nullptr ? sanitizerOptions : "") +
                       ":verify_asan_link_order=0"};
    const std::string trap = a.ignored ? "trap '' " + std::to_string(a.sig) + "; " : "";
    const std::vector<std::string> argv{
        "/bin/sh",
        "-c",
        trap + "ASAN_OPTIONS=\"$SHIM_ASAN_OPTIONS\" LD_PRELOAD=\"$SHIM\" exec \"$0\" \"$@\"",
        TornavelExe(),
        "7",
        "e.fd"};
    const RunResult r = RunProgram(argv, options);
    if (a.ignored) {
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(dir.Read("e.fd"), cli::WithTime(cli::EventBytes(6, 0), 7, 0));
        EXPECT_EQ(r.out, cli::Changing("06:00", "07:00", Path("e.fd")));
    } else {
        EXPECT_EQ(r.signal, a.sig) << r.err;
        EXPECT_EQ(dir.Read("e.fd"), cli::EventBytes(6, 0));
        EXPECT_EQ(r.out, "");
    }
}

const Arrival kArrivals[] = {
    {"TermAtItsDefault", SIGTERM, false}, {"TermIgnored", SIGTERM, true},
    {"IntIgnored", SIGINT, true},         {"HupAtItsDefault", SIGHUP, false},
    {"QuitAtItsDefault", SIGQUIT, false}, {"QuitIgnored", SIGQUIT, true},
};

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtItsInstallation, ::testing::ValuesIn(kArrivals),
                         [](const ::testing::TestParamInfo<Arrival>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
