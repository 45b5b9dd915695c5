// The dry run (-n) end to end: every file checked and reported as a real run
// would, nothing written, exit codes by the stage reached.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_util.h"

namespace fs = std::filesystem;

namespace {

using cli::EndsWork;
using cli::EventBytes;
using cli::Quote;
using cli::Tornavel;

std::string WouldChange(const std::string& from, const std::string& to, const std::string& path) {
    return "would change @-event from " + from + " to " + to + " in " + path + "\n";
}

class DryRun : public cli::InTempDir {};

TEST_F(DryRun, ReportsTheSampleAndLeavesItAsItIs) {
    const fs::path sample = fs::path(TORNAVEL_SOURCE_DIR) / "samples/event.fd";
    fs::copy_file(sample, Path("ev.fd"));
    const std::string before = dir.Read("ev.fd");
    // A time in the past: a write, even of the same bytes, would move it.
    const auto stamp = fs::last_write_time(Path("ev.fd")) - std::chrono::hours(1);
    fs::last_write_time(Path("ev.fd"), stamp);

    const auto r = Tornavel({"-n", "7:30", "ev.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, WouldChange("06:00", "07:30", Path("ev.fd")));
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    EXPECT_EQ(dir.Read("ev.fd"), before);
    EXPECT_EQ(fs::last_write_time(Path("ev.fd")), stamp);
}

// A file that does not exist fails at the open, and is not created.
TEST_F(DryRun, AMissingFileFailsToOpen) {
    const auto r = Tornavel({"-n", "7:30", "ev.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(Path("ev.fd"), ENOENT, std::strerror(ENOENT))))
        << r.err;
    EXPECT_FALSE(fs::exists(Path("ev.fd")));
}

// The later stages a dry run goes through, each failing once; the file is
// not written.
struct FailCase {
    const char* name;
    int exitCode;
    std::string content;
    const char* message;  // followed by the file's path
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

class DryRunFailure : public DryRun, public ::testing::WithParamInterface<FailCase> {};

TEST_P(DryRunFailure, EndsAtItsStage) {
    const FailCase& c = GetParam();
    dir.Write("ev.fd", c.content);
    const auto r = Tornavel({"-n", "7:30", "ev.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(EndsWork(r.err, c.message + Path("ev.fd") + "\n")) << r.err;
    EXPECT_EQ(dir.Read("ev.fd"), c.content);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, DryRunFailure,
    ::testing::Values(FailCase{"ShortHeader", 2, std::string("\x40\x80\x2A\x06\x00\x00", 6),
                               "ERROR! can't read 7 bytes from "},
                      FailCase{"BrokenHeader", 3,
                               std::string("\x40\x80\x2B\x06\x00\x00\x01MORE", 11),
                               "ERROR! not an event.fd file or broken: "}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return info.param.name; });

// Every file is tried; the first failing stage is the exit code.
TEST_F(DryRun, EveryFileIsTriedAndTheFirstFailureCounts) {
    dir.Write("a.fd", EventBytes(6, 0));
    dir.Write("b.fd", std::string("\x40\x80\x2A\x06\x00\x00\x00", 7));
    dir.Write("c.fd", EventBytes(23, 59));
    const auto r = Tornavel({"-n", "5", "a.fd", "b.fd", "c.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, WouldChange("06:00", "05:00", Path("a.fd")) +
                         WouldChange("23:59", "05:00", Path("c.fd")));
    EXPECT_EQ(dir.Read("a.fd"), EventBytes(6, 0));
    EXPECT_EQ(dir.Read("c.fd"), EventBytes(23, 59));
}

// The dry run only reads: a file without write permission passes it.
TEST_F(DryRun, AReadOnlyFilePasses) {
    dir.Write("ev.fd", EventBytes(6, 0));
    fs::permissions(Path("ev.fd"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const auto r = Tornavel({"-n", "0", "ev.fd"}, Cwd());
    fs::permissions(Path("ev.fd"), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, WouldChange("06:00", "00:00", Path("ev.fd")));
    EXPECT_EQ(dir.Read("ev.fd"), EventBytes(6, 0));
}

// A log named with -l gets the lines as usual; with -q only the log does.
TEST_F(DryRun, TheLogGetsTheLines) {
    dir.Write("ev.fd", EventBytes(6, 0));
    const std::string header =
        "\\n[^\\n]* - (Mon|Tue|Wed|Thu|Fri|Sat|Sun) "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-3]\\d \\d\\d:\\d\\d:\\d\\d "
        "\\d{4}\\n";
    const std::string line = WouldChange("06:00", "07:30", Path("ev.fd"));
    const std::string active = "active: \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\n";

    const auto r = Tornavel({"-lrun.log", "-n", "7:30", "ev.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, line);
    const auto quiet = Tornavel({"-lrun.log", "-qn", "7:30", "ev.fd"}, Cwd());
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
    const std::string log = dir.ReadText("run.log");
    EXPECT_TRUE(std::regex_match(
        log, std::regex(header + Quote(line) + active + header + Quote(line) + active)))
        << log;
    EXPECT_EQ(dir.Read("ev.fd"), EventBytes(6, 0));
}

// Options come before the value: after it, -n is a file name.
TEST_F(DryRun, AfterTheValueMinusNIsAFile) {
    dir.Write("ev.fd", EventBytes(6, 0));
    const auto r = Tornavel({"7:30", "ev.fd", "-n"}, Cwd());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(dir.Read("ev.fd"), cli::WithTime(EventBytes(6, 0), 7, 30));
}

}  // namespace
