// The options that packagers, scripts and cron reach for, end to end:
// --version and --help (alone on standard output, no banner, no wait), the
// silent letter (nothing printed when all goes well), and the start-time
// words dst and utc, which read the local time zone.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "support/help_text.h"

namespace {

using cli::Changing;
using cli::EventBytes;
using cli::Tornavel;
using cli::WithTime;
using Strings = std::vector<std::string>;

constexpr char kVersion[] = "Tornavel 0.10\nLicence: MIT\n";

class OptionsTest : public cli::InTempDir {};

// Wherever it stands among the leading options, the long option is the
// whole run: no banner, no log, nothing on standard error.
TEST_F(OptionsTest, VersionIsTwoLinesOnStandardOutputAndNothingElse) {
    const Strings rows[] = {
        {"--version"},
        {"-q", "--version"},
        {"-v", "--version", "7", "event.fd"},
        {"-lrun.log", "--version"},
        {"-+", "--version"},
    };
    dir.Write("event.fd", EventBytes(6, 0));
    for (const Strings& args : rows) {
        SCOPED_TRACE(args[0]);
        const auto r = Tornavel(args, Cwd());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kVersion);
        EXPECT_EQ(r.rawErr, "");
    }
    EXPECT_FALSE(std::filesystem::exists(Path("run.log")));
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
}

// "--help" is the usage line and the summary of every option, value form
// and exit status, for a sysop; the DOS help screen keeps its own text.
TEST_F(OptionsTest, HelpIsTheSummaryWithoutTheBannerAndWithoutAWait) {
    for (const Strings& args : {Strings{"--help"}, Strings{"-w5", "-lrun.log", "--help"}}) {
        SCOPED_TRACE(args[0]);
        RunOptions options;
        options.cwd = Cwd();
        // Standard input stays open and silent: a wait for a key would last.
        options.stdinStream = Stream::kSilent;
        options.timeoutSeconds = 20;
        const auto start = std::chrono::steady_clock::now();
        const auto r = Tornavel(args, options);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_LT(took, 5.0);
        EXPECT_EQ(r.out, "Usage: " + TornavelExe() + kUsageTail + kLongHelp);
        EXPECT_EQ(r.rawErr, "");
    }
    EXPECT_FALSE(std::filesystem::exists(Path("run.log")));
}

// A script that reads only the first line, or a standard output that is not
// there at all, does not turn the answer into a failure or a signal.
TEST_F(OptionsTest, LongOptionsIntoABrokenOrClosedStandardOutput) {
    for (Stream stream : {Stream::kClosed, Stream::kBrokenPipe}) {
        for (const char* option : {"--version", "--help"}) {
            SCOPED_TRACE(option);
            RunOptions options;
            options.cwd = Cwd();
            options.stdoutStream = stream;
            const auto r = Tornavel({option}, options);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.rawErr, "");
        }
    }
}

// Only the two whole words are long options, and only before the value.
TEST_F(OptionsTest, EveryOtherArgumentKeepsItsMeaning) {
    struct Row {
        Strings args;
        const char* offending;
    };
    dir.Write("event.fd", EventBytes(6, 0));
    const Row rows[] = {
        {{"--x", "7", "event.fd"}, "--x"},
        {{"--", "7", "event.fd"}, "--"},
        {{"--versions", "7", "event.fd"}, "--versions"},
        {{"--VERSION"}, "--VERSION"},
        {{"--help=all"}, "--help=all"},
        {{"-x", "--version"}, "-x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0]);
        const auto r = Tornavel(row.args, Cwd());
        EXPECT_EQ(r.exitCode, 123);
        EXPECT_EQ(r.err,
                  "Error: unknown or misused switch: " + std::string(row.offending) + "\n\n");
    }
    // After the value it is a file name like any other.
    const auto r = Tornavel({"7", "event.fd", "--version"}, Cwd());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(cli::OpenFailed(Path("--version"), ENOENT, "No such file or directory")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(7, 0));
}

// --- the silent letter ------------------------------------------------------------

TEST_F(OptionsTest, ASilentRunThatSucceedsPrintsNothingAtAll) {
    dir.Write("a.fd", EventBytes(6, 0));
    dir.Write("b.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-s", "22:00", "a.fd", "b.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.rawErr, "");
    EXPECT_EQ(dir.Read("a.fd"), EventBytes(22, 0));
    EXPECT_EQ(dir.Read("b.fd"), EventBytes(22, 0));
}

// Installed under another name, the program says so on every run; a silent
// run leaves that notice out with the banner.
TEST_F(OptionsTest, ASilentRunOfARenamedProgramPrintsNothingEither) {
#ifdef _WIN32
    const std::string renamed = Path("fdtime.exe");
#else
    const std::string renamed = Path("fdtime");
#endif
    cli::InstallProgramAs(renamed);
    dir.Write("event.fd", EventBytes(6, 0));
    const auto loud = Tornavel({"7", "event.fd"}, Cwd(), renamed);
    EXPECT_NE(loud.rawErr.find("Tornavel renamed to fdtime\n"), std::string::npos) << loud.rawErr;
    const auto r = Tornavel({"-s", "8", "event.fd"}, Cwd(), renamed);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.rawErr, "");
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(8, 0));
}

// A failure is all that a silent run prints: the report, without banner,
// elapsed time or closing empty line, and the exit code says the stage.
TEST_F(OptionsTest, ASilentRunThatFailsPrintsTheReportAlone) {
    dir.Write("a.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-sv", "22:00", "missing.fd", "a.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.rawErr, cli::OpenFailed(Path("missing.fd"), ENOENT, "No such file or directory"));
    EXPECT_EQ(dir.Read("a.fd"), EventBytes(22, 0));
}

TEST_F(OptionsTest, ASilentRunWritesTheLogAsAnyRunDoes) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-s", "-lrun.log", "7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.rawErr, "");
    const std::string log = dir.ReadText("run.log");
    const std::regex expected(
        "\nTornavel v0\\.10 - [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d "
        "\\d\\d:\\d\\d:\\d\\d \\d{4}\n" +
        cli::Quote(Changing("06:00", "07:30", Path("event.fd"))) +
        "active: \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\n");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

// --- the zone words ---------------------------------------------------------------

// A zone without summer time gives the same answer on any day: India's is
// 5:30 ahead of UTC. The TZ value in the C library's own form means the same
// on both systems.
TEST_F(OptionsTest, TheDryRunShowsWhatTheZoneWordsWouldSet) {
    struct Row {
        const char* tz;
        const char* value;
        const char* expected;
    };
    std::vector<Row> rows = {
        {"IST-5:30", "utc", "05:30"},
        {"IST-5:30", "DST", "00:00"},
        {"EST5", "UTC", "05:00"},
        {"UTC0", "utc", "00:00"},
    };
#ifndef _WIN32
    if (std::filesystem::exists("/usr/share/zoneinfo/Asia/Kolkata")) {
        rows.push_back({"Asia/Kolkata", "Utc", "05:30"});
        rows.push_back({"America/Phoenix", "utc", "07:00"});
        rows.push_back({"America/Phoenix", "dst", "00:00"});
    }
#endif
    dir.Write("event.fd", EventBytes(6, 0));
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.tz) + " " + row.value);
        RunOptions options;
        options.cwd = Cwd();
        options.env = {std::string("TZ=") + row.tz};
        const auto r = Tornavel({"-n", row.value, "event.fd"}, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The zone line first, the word in lower case, then the file's.
        std::string word = row.value;
        for (char& c : word) c = static_cast<char>(c | 0x20);
        const std::string zoneLine = word + " is " + row.expected + ": " + row.tz + ", ";
        EXPECT_EQ(r.out.rfind(zoneLine, 0), 0u) << r.out;
        EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "would change @-event from 06:00 to " +
                                                          std::string(row.expected) + " in " +
                                                          Path("event.fd") + "\n");
    }
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
    // And the real run sets it.
    RunOptions options;
    options.cwd = Cwd();
    options.env = {"TZ=IST-5:30"};
    EXPECT_EQ(Tornavel({"-s", "utc", "event.fd"}, options).exitCode, 0);
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(5, 30));
}

}  // namespace
