// The program end to end: arguments in, exit code, standard output, standard
// error and the event files' bytes out.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_util.h"

namespace {

using cli::Changing;
using cli::EndsWork;
using cli::EventBytes;
using cli::Tornavel;
using cli::WithTime;

// Googletest builds a new fixture object for each test, so each run works in a temporary directory
// of its own. The tests mostly pass bare names with that directory as the second argument of
// Tornavel, while the expected messages use Path, because the program prints names in their
// absolute form.
class RunTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return dir.File(name); }
    TempDir dir;
};

TEST_F(RunTest, ChangesTheEventTime) {
    const std::string before = EventBytes(6, 0);
    dir.Write("event.fd", before);
    const auto r = Tornavel({"7:30", "event.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    // The elapsed time goes to standard error even when the run succeeds, so the stream is matched
    // through EndsWork and not compared with an empty string.
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    const std::string after = dir.Read("event.fd");
    // This has to be an ASSERT: the loop below indexes both strings by the old length, and a
    // shortened file would be read past its end.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // Byte 3 is the hour and byte 4 the minute, stored as plain numbers: 7:30 becomes the
        // values 7 and 30, not digits. The rest must come through unchanged. The check is spelled
        // out byte by byte here, independently of WithTime, on which the later tests rely.
        if (i == 3)
            EXPECT_EQ(after[i], 7);
        else if (i == 4)
            EXPECT_EQ(after[i], 30);
        else
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
}

TEST_F(RunTest, TheBundledSampleIsAnEventFileAtSix) {
    const std::filesystem::path sample =
        std::filesystem::path(TORNAVEL_SOURCE_DIR) / "samples/event.fd";
    // The run rewrites its file in place, so it gets a copy; otherwise the sample in the source
    // tree would be left at 07:30 and the next run of this test would fail.
    std::filesystem::copy_file(sample, Path("event.fd"));
    const std::string before = dir.Read("event.fd");
    ASSERT_EQ(before.size(), 320u);
    const auto r = Tornavel({"7:30", Path("event.fd")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    EXPECT_EQ(dir.Read("event.fd"), WithTime(before, 7, 30));
}

// The start-time value: every row of its table, and numbers too long for
// any accumulator, which are no hour whatever they would wrap to.
struct ValueCase {
    const char* value;
    int hour;  // -1: invalid
    // Not looked at when hour is -1.
    int minute;
};

class StartTimeValue : public RunTest, public ::testing::WithParamInterface<ValueCase> {};

// One body serves both kinds of row, told apart by the sign of the expected hour. Either way the
// whole file is compared, so a refused value must leave it untouched and an accepted one may
// change the time only.
TEST_P(StartTimeValue, SetsTheTimeOrShowsHelp) {
    const ValueCase& c = GetParam();
    const std::string before = EventBytes(6, 0);
    dir.Write("event.fd", before);
    const auto r = Tornavel({c.value, "event.fd"}, dir.path().string());
    if (c.hour < 0) {
        EXPECT_EQ(r.exitCode, 123);
        // The value is echoed as given, followed by an empty line. For the empty value the message
        // therefore ends right after "argument: ".
        EXPECT_EQ(r.err, std::string("Error: invalid start time argument: ") + c.value + "\n\n");
        // The help screen is on standard output here, so the check is for the absence of a change
        // line, not for an empty stream.
        EXPECT_EQ(r.out.find("changing"), std::string::npos);
        EXPECT_EQ(dir.Read("event.fd"), before);
        return;
    }
    char to[16];
    // The message pads both numbers to two digits: the row "7:5" is five minutes past seven and
    // must be shown as 07:05, not as 07:50.
    std::snprintf(to, sizeof to, "%02d:%02d", c.hour, c.minute);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Changing("06:00", to, Path("event.fd")));
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    EXPECT_EQ(dir.Read("event.fd"), WithTime(before, c.hour, c.minute));
}

// After the hour only the end or a colon may follow, so "7x" and "7 " fail, while text after the
// minutes is ignored, as in "7:5x" and "7:5:9". Leading zeros do not count towards a length:
// "7:059" is 59 minutes. The large numbers are chosen to wrap to valid ones: 65543 is 65536 + 7,
// 4294967303 is 2^32 + 7 and 18446744073709551623 is 2^64 + 7; the large minutes would wrap to 5
// in the same way.
INSTANTIATE_TEST_SUITE_P(
    Table, StartTimeValue,
    ::testing::Values(ValueCase{"7", 7, 0}, ValueCase{"07", 7, 0}, ValueCase{"0", 0, 0},
                      ValueCase{"23:59", 23, 59}, ValueCase{"7:5", 7, 5}, ValueCase{"7:5x", 7, 5},
                      ValueCase{"7:5:9", 7, 5}, ValueCase{"0:0", 0, 0}, ValueCase{"23", 23, 0},
                      ValueCase{"7:059", 7, 59}, ValueCase{"0000000000000000000007:30", 7, 30},
                      ValueCase{"24", -1, 0}, ValueCase{"7:60", -1, 0}, ValueCase{"7:", -1, 0},
                      ValueCase{"7x", -1, 0}, ValueCase{"7.30", -1, 0}, ValueCase{"x7", -1, 0},
                      ValueCase{"7: 30", -1, 0}, ValueCase{"7:-5", -1, 0}, ValueCase{"+7", -1, 0},
                      ValueCase{"", -1, 0}, ValueCase{" 7", -1, 0}, ValueCase{"7 ", -1, 0},
                      ValueCase{"65543", -1, 0}, ValueCase{"4294967303", -1, 0},
                      ValueCase{"18446744073709551623", -1, 0},
                      ValueCase{"99999999999999999999", -1, 0}, ValueCase{"7:65541", -1, 0},
                      ValueCase{"7:4294967301", -1, 0},
                      ValueCase{"7:18446744073709551621", -1, 0}));

// The leading minus makes this a switch before it can be read as a start time, so the message is
// the one for switches and not "invalid start time argument".
TEST_F(RunTest, MinusOneIsAnUnknownSwitch) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-1", "event.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 123);
    EXPECT_EQ(r.err, "Error: unknown or misused switch: -1\n\n");
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
}

// Too few arguments, a help letter: the help screen, no message, nothing done.
class HelpWithoutMessage : public RunTest,
                           public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(HelpWithoutMessage, ChangesNothing) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel(GetParam(), dir.path().string());
    EXPECT_EQ(r.exitCode, 123);
    EXPECT_EQ(r.err, "");  // and no final empty line after the help screen
    EXPECT_EQ(r.out.find("changing"), std::string::npos);
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
}

// In the first four rows the value or the file name is missing; in "-", "7:30" the lone minus is
// skipped, which leaves a value without a file. The others hold a help letter, which also counts
// inside a group, as in "-qh", and after an earlier switch.
INSTANTIATE_TEST_SUITE_P(
    Arguments, HelpWithoutMessage,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-q", "-v"},
                      std::vector<std::string>{"7:30"}, std::vector<std::string>{"-", "7:30"},
                      std::vector<std::string>{"-h", "7", "event.fd"},
                      std::vector<std::string>{"-?", "7", "event.fd"},
                      std::vector<std::string>{"-H", "7", "event.fd"},
                      std::vector<std::string>{"-qh", "7", "event.fd"},
                      std::vector<std::string>{"-h", "24", "event.fd"},  // the value is not read
                      std::vector<std::string>{"-q", "-h", "7", "event.fd"}));

// The q is a known letter and only the x is refused, yet the message repeats all of "-qx".
TEST_F(RunTest, UnknownLetterNamesItsWholeArgument) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-qx", "7", "event.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 123);
    EXPECT_EQ(r.err, "Error: unknown or misused switch: -qx\n\n");
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
}

TEST_F(RunTest, TheScanStopsAtTheUnknownLetter) {
    // The value after it is not read, so it gives no second message.
    const auto r = Tornavel({"-x", "-y", "24", "event.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 123);
    // The whole stream is compared, so a further message about -y or about the hour 24 would fail
    // here.
    EXPECT_EQ(r.err, "Error: unknown or misused switch: -x\n\n");
}

TEST_F(RunTest, ALoneMinusIsIgnored) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-", "7:30", "event.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
}

// Switches are recognised only before the start time. The last argument is thus opened as a file
// called "-q", which fails with stage 1, and the change line still appears because quiet was not
// switched on.
TEST_F(RunTest, OptionsAfterTheValueAreFileNames) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"7:30", "event.fd", "-q"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(Path("-q"), ENOENT, std::strerror(ENOENT))))
        << r.err;
}

// The text stops before the number; each use appends the level and the line end.
const char* const kDebugLine = "char *(*(*foo())[])();  // $Revision: 1.1 $  Debug level: ";

TEST_F(RunTest, DebugSwitchesCountWhereverTheyStand) {
    dir.Write("event.fd", EventBytes(6, 0));
    // -++ counts once, -+v counts (and raises Verbose), -v+ does not count;
    // the -+ after the value is also a file that cannot be opened.
    const auto r = Tornavel({"-++", "-v+", "-+v", "7:30", "event.fd", "-+"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    // Three of the four arguments with a plus count: "-++" gives 1, "-+v" gives 2 and the "-+"
    // behind the file name gives 3. All three lines are expected ahead of the open report, so the
    // arguments are counted before the files are worked on.
    const std::string debug =
        std::string(kDebugLine) + "1\n" + kDebugLine + "2\n" + kDebugLine + "3\n";
    // With DebugLevel above 0 the open report has its detail lines.
    const std::string report = "Tornavel: error: file \"" + Path("-+") +
                               "\" Open-F can't open\n  handle -1, pos 0x000000\n"
                               "  oflag 0x8002, shflag 0x0020, pmode 0x0180\n  (errno " +
                               std::to_string(ENOENT) + ", " + std::strerror(ENOENT) +
                               "  (_doserrno: 2))\n";
    EXPECT_TRUE(EndsWork(r.err, debug + report)) << r.err;
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
}

TEST_F(RunTest, DebugLineComesOnTheHelpPathToo) {
    const auto r = Tornavel({"-+h"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 123);
    // Compared in full: the help path prints no elapsed time after the debug line.
    EXPECT_EQ(r.err, std::string(kDebugLine) + "1\n");
}

// Two good files surround a missing one and a broken one, which shows that a failure does not end
// the loop over the files.
TEST_F(RunTest, EveryFileIsTriedAndTheFirstFailureWins) {
    dir.Write("a.fd", EventBytes(6, 0));
    std::string broken = EventBytes(6, 0);
    // A different value in byte 2 is enough for the header to be refused.
    broken[2] = 0x2B;
    dir.Write("c.fd", broken);
    dir.Write("d.fd", EventBytes(23, 59));
    const auto r = Tornavel({"8", "a.fd", "b.fd", "c.fd", "d.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              Changing("06:00", "08:00", Path("a.fd")) + Changing("23:59", "08:00", Path("d.fd")));
    EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(Path("b.fd"), ENOENT, std::strerror(ENOENT)) +
                                    "ERROR! not an event.fd file or broken: " + Path("c.fd") +
                                    "\n"))
        << r.err;
    EXPECT_EQ(dir.Read("a.fd"), WithTime(EventBytes(6, 0), 8, 0));
    // The failed open must not have created the file.
    EXPECT_FALSE(std::filesystem::exists(Path("b.fd")));
    EXPECT_EQ(dir.Read("c.fd"), broken);
    EXPECT_EQ(dir.Read("d.fd"), WithTime(EventBytes(23, 59), 8, 0));
}

// The stages are 1 for the open, 2 for reading the header and 3 for checking it. The files fail in
// the order 2, 3, 1, so the expected 2 is neither the lowest, the highest nor the last code; only
// the first failure gives it.
TEST_F(RunTest, ExitCodeIsTheFirstFailingStage) {
    // Six bytes are one fewer than the seven of the header, so the read itself falls short and the
    // check is not reached.
    dir.Write("short.fd", EventBytes(6, 0).substr(0, 6));
    std::string broken = EventBytes(6, 0);
    // A zero in byte 6 also makes the header invalid.
    broken[6] = 0;
    dir.Write("broken.fd", broken);
    const auto r = Tornavel({"8", "short.fd", "broken.fd", "missing.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(
        EndsWork(r.err, "ERROR! can't read 7 bytes from " + Path("short.fd") +
                            "\nERROR! not an event.fd file or broken: " + Path("broken.fd") + "\n" +
                            cli::OpenFailed(Path("missing.fd"), ENOENT, std::strerror(ENOENT))))
        << r.err;
}

// The stored hour is shown as a signed byte, so 0xFF appears as -1. An old time outside the day is
// no reason to refuse the file; it is simply replaced.
TEST_F(RunTest, OldHourByteFFShowsMinusOne) {
    std::string bytes = EventBytes(0xFF, 0);
    dir.Write("event.fd", bytes);
    const auto r = Tornavel({"7:30", "event.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Changing("-1:00", "07:30", Path("event.fd")));
    EXPECT_EQ(dir.Read("event.fd"), WithTime(bytes, 7, 30));
}

TEST_F(RunTest, QuietKeepsTheChangeMessageOffStandardOutput) {
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-q", "7:30", "event.fd", "missing.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // Errors and the elapsed time still reach the error console.
    EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(Path("missing.fd"), ENOENT, std::strerror(ENOENT))))
        << r.err;
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
}

TEST_F(RunTest, ADirectoryFailsToOpen) {
    std::filesystem::create_directory(Path("event.fd"));
    const auto r = Tornavel({"7:30", "event.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
#ifdef _WIN32
    // Windows refuses to open a directory as a file with "access denied".
    const int err = EACCES;
#else
    // A POSIX open for writing gives this error for a directory.
    const int err = EISDIR;
#endif
    EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(Path("event.fd"), err, std::strerror(err))))
        << r.err;
}

// The directory sub really exists, so the given path can be resolved by the system as well; the
// message must show it without the "." and "sub/.." parts.
TEST_F(RunTest, TheNameIsMadeAbsoluteLexically) {
    std::filesystem::create_directory(Path("sub"));
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"7:30", "./sub/../event.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
}

// Names that look like formats or are not text: printed byte for byte;
// those with control characters quoted whole, so that they cannot forge a
// line or drive a terminal.
class OddName : public RunTest, public ::testing::WithParamInterface<cli::ShownName> {};

// The same odd name goes through each message that can show it: change, dry run, failed open,
// broken header, bad value and bad switch. The order matters, since the dry run expects the 07:30
// that the first run wrote.
TEST_P(OddName, IsPrintedVerbatimOrQuoted) {
    const cli::ShownName& shown = GetParam();
    const std::string name = shown.name;
    dir.Write(name, EventBytes(6, 0));
    const auto good = Tornavel({"7:30", name}, dir.path().string());
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out, Changing("06:00", "07:30", shown.Show(Path(name))));
    EXPECT_TRUE(EndsWork(good.err)) << good.err;
    EXPECT_EQ(dir.Read(name), WithTime(EventBytes(6, 0), 7, 30));

    const auto dry = Tornavel({"-n", "8", name}, dir.path().string());
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_EQ(dry.out,
              "would change @-event from 07:30 to 08:00 in " + shown.Show(Path(name)) + "\n");

    const auto missing = Tornavel({"7:30", name + ".x"}, dir.path().string());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(EndsWork(
        missing.err, cli::OpenFailed(shown.Show(Path(name + ".x")), ENOENT, std::strerror(ENOENT))))
        << missing.err;

    // The text is 17 bytes long, enough for the seven-byte read, so the run fails at the header
    // check with 3 and not at the read with 2.
    dir.Write(name + ".b", "not an event file");
    const auto broken = Tornavel({"7:30", name + ".b"}, dir.path().string());
    EXPECT_EQ(broken.exitCode, 3);
    EXPECT_TRUE(EndsWork(broken.err, "ERROR! not an event.fd file or broken: " +
                                         shown.Show(Path(name + ".b")) + "\n"))
        << broken.err;

    // None of the names is a valid time; even "100%" has an hour above 23. The value is refused
    // before any file is opened, so event.fd need not exist.
    const auto value = Tornavel({name, "event.fd"}, dir.path().string());
    EXPECT_EQ(value.exitCode, 123);
    EXPECT_EQ(value.err, "Error: invalid start time argument: " + shown.Show(name) + "\n\n");

    // The x stops the scan before the odd name is reached, but the name is still printed as part
    // of the whole argument.
    const auto option = Tornavel({"-qx" + name, "7", "event.fd"}, dir.path().string());
    EXPECT_EQ(option.exitCode, 123);
    EXPECT_EQ(option.err, "Error: unknown or misused switch: " + shown.Show("-qx" + name) + "\n\n");
}

const cli::ShownName kOddNames[] = {
    {"100%", ""},
    {"%s%n%s%n", ""},
    {"%x%p%d", ""},
#ifndef _WIN32
    // Quotes and backslashes alone are plain name characters.
    {"it's a \\ name", ""},
    // A Windows file name holds no control character, and its bytes above
    // 127 go through the ANSI code page.
    {"line\nfeed", "line\\nfeed"},
    // 0x80 outside a UTF-8 sequence is a C1 control to an 8-bit terminal.
    {"\xff\xfe\x80latin\xe9", "\xff\xfe\\x80latin\xe9"},
    {"tab\there", "tab\\there"},
    {"it's\ra \\ name\x7f", "it\\'s\\x0Da \\\\ name\\x7F"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Names, OddName, ::testing::ValuesIn(kOddNames));

}  // namespace
