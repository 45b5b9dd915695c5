// The log file switch end to end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "cli/cli_util.h"

namespace {

using cli::Changing;
using cli::EndsWork;
using cli::EventBytes;
using cli::Tornavel;
using cli::WithTime;

// The header line of one run: an empty line, the version text, " - " and
// the calendar text of the start, which ends the line.
const std::string kHeader =
    "\\n[^\\n]* - (Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "[ 0-3]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\\n";
// The closing line of a run that got as far as its work, with hundredths of a second, as in
// "active: 00:00:01.25". The help path writes no such line.
const std::string kActive = "active: \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\n";

// The pattern has to cover the whole text, so a missing, doubled or stray line fails the test.
// Messages and paths must go through RegexLiteral before they join a pattern, since a plain dot in
// "event.fd" would match any character.
bool Matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

class LogTest : public cli::InTempDir {};

TEST_F(LogTest, TheLogReceivesHeaderChangeAndElapsedTime) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-lrun.log", "7", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    const std::string change = Changing("06:00", "07:00", Path("event.fd"));
    EXPECT_EQ(r.out, change);  // no header on the console
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    const std::string log = dir.ReadText("run.log");
    EXPECT_TRUE(Matches(log, kHeader + RegexLiteral(change) + kActive)) << log;
    // The whole file is compared, so a change to any byte other than the time fails too.
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 0));
}

// The two runs depend on their order: the second finds the 07:00 that the first one stored. A log
// truncated at its second open would lose the first header and change line, and the full match
// would fail.
TEST_F(LogTest, EachRunIsAppended) {
    dir.Write("event.fd", EventBytes(6, 0));
    Tornavel({"-lrun.log", "7", "event.fd"}, Cwd());
    Tornavel({"-lrun.log", "8", "event.fd"}, Cwd());
    const std::string log = dir.ReadText("run.log");
    EXPECT_TRUE(Matches(
        log, kHeader + RegexLiteral(Changing("06:00", "07:00", Path("event.fd"))) + kActive +
                 kHeader + RegexLiteral(Changing("07:00", "08:00", Path("event.fd"))) + kActive))
        << log;
}

TEST_F(LogTest, TheLastLogSwitchWins) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-la.log", "-lb.log", "7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    // The notice names the log that takes over. It goes to standard output and to a.log, the log
    // in use until then, but not to b.log.
    const std::string wins = "last specified logfile wins: b.log\n";
    const std::string change = Changing("06:00", "07:30", Path("event.fd"));
    EXPECT_EQ(r.out, wins + change);
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    // Nothing follows the notice here: the change line and the elapsed time belong to b.log alone.
    EXPECT_TRUE(Matches(dir.ReadText("a.log"), kHeader + RegexLiteral(wins)))
        << dir.ReadText("a.log");
    EXPECT_TRUE(Matches(dir.ReadText("b.log"), kHeader + RegexLiteral(change) + kActive))
        << dir.ReadText("b.log");
}

TEST_F(LogTest, LogSwitchWithoutANameIsReportedAndTheRunGoesOn) {
    dir.Write("event.fd", EventBytes(6, 0));
    // The bare -l does not take the next argument as its name: 7:30 still serves as the time.
    const auto r = Tornavel({"-l", "7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    EXPECT_TRUE(EndsWork(r.err, "-l switch but no logfile supplied\n")) << r.err;
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
}

TEST_F(LogTest, OnlyTheFirstLetterOfAGroupIsALogSwitch) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-qlrun.log", "7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");  // the q counted
    // The l comes second in its group, so the text after it names no log and no file appears.
    EXPECT_FALSE(std::filesystem::exists(Path("run.log")));
}

TEST_F(LogTest, QuietSendsTheChangeMessageOnlyToTheLog) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-q", "-lrun.log", "7", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    // Quiet takes nothing from the log: header, change line and elapsed time are the same as in a
    // run without -q.
    EXPECT_TRUE(
        Matches(dir.ReadText("run.log"),
                kHeader + RegexLiteral(Changing("06:00", "07:00", Path("event.fd"))) + kActive));
}

// The log is opened before the options are scanned: the help path has it too.
struct HelpCase {
    // One of them has to be -lrun.log, because the test reads that file.
    std::vector<std::string> args;
    // Also the exact text expected on standard error; empty where the run reports no error.
    std::string logged;  // after the header
};

class LogOnTheHelpPath : public LogTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(LogOnTheHelpPath, GetsItsHeaderAndTheErrors) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel(GetParam().args, Cwd());
    EXPECT_EQ(r.exitCode, 123);
    EXPECT_EQ(r.err, GetParam().logged);
    EXPECT_TRUE(Matches(dir.ReadText("run.log"), kHeader + RegexLiteral(GetParam().logged)))
        << dir.ReadText("run.log");
    // Holds even for the -x case, whose time and file name are valid: one bad switch stops the run
    // before it changes a file.
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
}

// Two cases with too few arguments, which log the header alone, then an unknown switch and an hour
// past 23, which add their error line and an empty line.
INSTANTIATE_TEST_SUITE_P(Cases, LogOnTheHelpPath,
                         ::testing::Values(HelpCase{{"-lrun.log"}, ""},
                                           HelpCase{{"-lrun.log", "7:30"}, ""},
                                           HelpCase{{"-lrun.log", "-x", "7", "event.fd"},
                                                    "Error: unknown or misused switch: -x\n\n"},
                                           HelpCase{{"-lrun.log", "24", "event.fd"},
                                                    "Error: invalid start time argument: 24\n\n"}));

TEST_F(LogTest, ALogSwitchAfterTheValueIsAFileName) {
    dir.Write("event.fd", EventBytes(6, 0));
    // Switches end at the first argument that is not one, here the 7. The last argument is then
    // opened as an event file, which does not exist, hence ENOENT and exit code 1.
    const auto r = Tornavel({"7", "event.fd", "-lrun.log"}, Cwd());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(Path("run.log")));
    EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(Path("-lrun.log"), ENOENT, std::strerror(ENOENT))))
        << r.err;
}

TEST_F(LogTest, ALogInAMissingDirectoryIsReportedAndTheRunGoesOn) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-lmissing/run.log", "7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    // Two reports in this order: the failed open with its cause, then the line saying that the
    // file cannot serve as the log. Neither affects the exit code.
    EXPECT_TRUE(
        EndsWork(r.err, cli::OpenFailed(Path("missing/run.log"), ENOENT, std::strerror(ENOENT)) +
                            "can't open " + Path("missing/run.log") + " as logfile\n"))
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
}

// At a debug level above 0 the report of the log's open shows its DOS
// open values, 0x0109 (write only, append, create), as for any other file.
TEST_F(LogTest, TheReportOfTheLogsOpenShowsItsDosFlags) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-+", "-lmissing/run.log", "7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    // A search for a part of the text, since more of the report, such as the errno, may follow
    // these lines.
    EXPECT_NE(r.err.find("\"" + Path("missing/run.log") +
                         "\" Open-F can't open\n  handle -1, pos 0x000000\n"
                         "  oflag 0x0109, shflag 0x0020, pmode 0x0180\n"),
              std::string::npos)
        << r.err;
}

// Format characters are printed as they are; a line feed in the name is
// quoted, so that the name cannot make a line of its own.
TEST_F(LogTest, ALogNameWithFormatCharactersIsPrintedVerbatim) {
    dir.Write("event.fd", EventBytes(6, 0));
    // Used as a format, these names would make %s and %d read arguments that were never passed,
    // and %n write through one.
    const auto r = Tornavel({"-l%s%n.log", "-l%d%n\n.log", "7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    // The doubled backslash stands for two printed characters, a backslash and an n, while the
    // name passed above holds a real line feed.
    EXPECT_EQ(r.out, "last specified logfile wins: $'%d%n\\n.log'\n" +
                         Changing("06:00", "07:30", Path("event.fd")));
    EXPECT_TRUE(Matches(dir.ReadText("%s%n.log"),
                        kHeader + RegexLiteral("last specified logfile wins: $'%d%n\\n.log'\n")));
#ifndef _WIN32
    // A line feed cannot stand in a Windows file name.
    EXPECT_TRUE(std::filesystem::exists(Path("%d%n\n.log")));
#endif
}

}  // namespace
