// The help screen of the built program on a file or a pipe. On a real
// terminal: help_terminal_posix_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "cli/cli_util.h"
#include "support/help_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::regex kBanner(kBannerPattern);

// Standard output of a help run whose standard output is no terminal.
void ExpectHelpScreen(const std::string& out, const std::string& argv0) {
    const std::string tail = "Usage: " + argv0 + kUsageTail + kHelp;
    ASSERT_GT(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_TRUE(std::regex_match(out.substr(0, out.size() - tail.size()), kBanner)) << out;
}

TEST(HelpScreen, OnAFileItIsPrintedWholeAndTheProgramDoesNotWait) {
    TempDir dir;
    RunOptions options;
    options.stdoutStream = Stream::kFile;
    options.outputFile = dir.File("help.txt");
    // Standard input stays open and silent: a wait would last.
    options.stdinStream = Stream::kSilent;
    options.timeoutSeconds = 20;
    const auto start = Clock::now();
    const RunResult r = RunProgram({TornavelExe(), "-?"}, options);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 123);
    EXPECT_LT(took, 5.0);
    ExpectHelpScreen(dir.ReadText("help.txt"), TornavelExe());
    // Standard error has the start-up banner and nothing else: no prompt.
    EXPECT_TRUE(std::regex_match(r.err, kBanner)) << r.err;
}

TEST(HelpScreen, WithoutArgumentsThereIsNoErrorLine) {
    RunResult r = RunProgram({TornavelExe()});
    EXPECT_EQ(r.exitCode, 123);
    ExpectHelpScreen(r.out, TornavelExe());
    EXPECT_TRUE(std::regex_match(r.err, kBanner)) << r.err;
}

TEST(HelpScreen, UsageShowsTheProgramPathAsItWasGiven) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "odd dir");
    const std::string link = dir.File("odd dir/tor%snavel");
    cli::InstallProgramAs(link);
    RunResult r = RunProgram({link, "-h"});
    EXPECT_EQ(r.exitCode, 123);
    ExpectHelpScreen(r.out, link);
}

}  // namespace
