#include "tool/driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "console/out.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "runtime/globals.h"
#include "support/compat.h"
#include "support/fake_sleep.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"
#include "tool/banner.h"

namespace {

const std::string kEvent("\x40\x80\x2A\x06\x00\x00\x01MORE", 11);

class RunDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The help screen waits for a key only on a terminal: never here.
        dos::services.isatty = [](int) -> int { return 0; };
        dos::services.kbhit = []() -> int { return 1; };
        dos::services.getch = []() -> int { return 0x1A; };
        Fresh();
    }
    // The start state of a run: standard output the one channel, the option
    // globals clear. For a test that runs the driver more than once.
    void Fresh() {
        OutClear();
        OutAdd(&moStdout);
        ShowUsage = 0;
        DryRun = 0;
        WaitSeconds = 0;
        Silent = 0;
        DebugLevel = 0;
        Verbose = 0;
        Quiet = 0;
        console.Clear();
    }
    int Drive(std::vector<std::string> args) {
        store = std::move(args);
        store.insert(store.begin(), "/usr/local/bin/tornavel");
        std::vector<char*> argv;
        for (auto& a : store) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        const int result = RunDriver(static_cast<int>(store.size()), argv.data());
        stdioErr = testing::internal::GetCapturedStderr();
        return result;
    }
    // After every run: nothing is left open, the channel list is empty.
    void TearDown() override {
        for (int i = 2; i < kMoFTSize && moFT[i].use != kMoFTNeverUsed; ++i)
            EXPECT_NE(moFT[i].use, kMoFTInUse) << i;
        EXPECT_EQ(OutList, nullptr);
    }
    TempDir dir;
    ServiceGuard guard;
    ConsoleCapture console;
    std::vector<std::string> store;
    std::string stdioErr;
};

TEST_F(RunDriverTest, SetsTheGlobalsFromTheOptions) {
    EXPECT_EQ(Drive({"-++", "-v+", "-+v", "-q", "-vh"}), 123);
    EXPECT_EQ(DebugLevel, 2);
    EXPECT_EQ(Verbose, 3);
    EXPECT_EQ(Quiet, 1);
    EXPECT_EQ(ShowUsage, 1);
    EXPECT_EQ(FileErrExit, 0);
}

TEST_F(RunDriverTest, TakesTheStartTime) {
    const std::string path = dir.Write("event.fd", kEvent);
    EXPECT_EQ(Drive({"23:5", path}), 0);
    EXPECT_EQ(NewHour, 23);
    EXPECT_EQ(NewMinute, 5);
    EXPECT_EQ(console.out, "changing @-event from 06:00 to 23:05 in " + path + "\n");
}

TEST_F(RunDriverTest, WorkRunEndsWithALineEndOnStandardError) {
    const std::string path = dir.Write("event.fd", kEvent);
    EXPECT_EQ(Drive({"7", path}), 0);
    EXPECT_EQ(cli::StripBanner(stdioErr), "\n");
    EXPECT_EQ(console.err.rfind("active: ", 0), 0u) << console.err;
}

TEST_F(RunDriverTest, HelpPathHasNoFinalLineEnd) {
    EXPECT_EQ(Drive({"7"}), 123);
    EXPECT_EQ(cli::StripBanner(stdioErr), "");
    EXPECT_EQ(console.err, "");
}

TEST_F(RunDriverTest, NoArgumentVectorAtAllShowsHelp) {
    char* argv[] = {nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunDriver(0, argv), 123);
    testing::internal::GetCapturedStderr();
}

// A failing seek fails every file at stage 4, an earlier failure wins.
int32_t FailingSeek(int, int32_t, int) {
    dos::set_error(EIO);
    return -1;
}

TEST_F(RunDriverTest, FirstFailingStageIsTheResultAndEveryFileIsTried) {
    const std::string a = dir.Write("a.fd", kEvent);
    const std::string b = dir.Write("b.fd", kEvent);
    dos::services.lseek = FailingSeek;
    EXPECT_EQ(Drive({"7", dir.File("missing.fd"), a, b}), 1);
    dos::services.lseek = guard.saved.lseek;
    size_t seeks = 0;
    for (size_t at = console.err.find("Seek-F"); at != std::string::npos;
         at = console.err.find("Seek-F", at + 1))
        ++seeks;
    EXPECT_EQ(seeks, 2u);
    EXPECT_EQ(dir.Read("a.fd"), kEvent);
    EXPECT_EQ(dir.Read("b.fd"), kEvent);
}

TEST_F(RunDriverTest, StageSixIsKeptOverALaterFailure) {
    const std::string a = dir.Write("a.fd", kEvent);
    static int closes;
    closes = 0;
    dos::services.close = [](int handle) -> int {
        if (++closes == 1) {
            dos::set_error(EIO);
            return -1;
        }
        return dos::services_default.close(handle);
    };
    EXPECT_EQ(Drive({"7", a, dir.File("missing.fd")}), 6);
    EXPECT_NE(console.err.find("Close-F can't close"), std::string::npos);
    EXPECT_NE(console.err.find("Open-F can't open"), std::string::npos);
}

TEST_F(RunDriverTest, QuietRemovesTheConsoleFromTheChannels) {
    const std::string path = dir.Write("event.fd", kEvent);
    EXPECT_EQ(Drive({"-q", "7", path}), 0);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err.rfind("active: ", 0), 0u) << console.err;
}

TEST_F(RunDriverTest, TheLogObjectIsDeletedAtTheEnd) {
    const std::string log = dir.File("run.log");
    const std::string path = dir.Write("event.fd", kEvent);
    EXPECT_EQ(Drive({"-l" + log, "7", path}), 0);
    const std::string logged = dir.ReadText("run.log");
    EXPECT_NE(logged.find("changing @-event from 06:00 to 07:00 in " + path + "\n"),
              std::string::npos);
    EXPECT_NE(logged.find("active: "), std::string::npos);
}

TEST_F(RunDriverTest, TheDryRunLetterGroupsWithOthersAndWritesNothing) {
    const std::string path = dir.Write("event.fd", kEvent);
    EXPECT_EQ(Drive({"-vn", "-", "7:30", path}), 0);
    EXPECT_EQ(DryRun, 1);
    EXPECT_EQ(Verbose, 1);
    EXPECT_EQ(console.out, "would change @-event from 06:00 to 07:30 in " + path + "\n");
    EXPECT_EQ(dir.Read("event.fd"), kEvent);
}

// "w" ends its option group; the rest is the number of seconds, in decimal
// digits only and at most 65535. Anything else is a misused switch.
TEST_F(RunDriverTest, TheWaitLetterTakesTheRestOfItsGroupAsSeconds) {
    struct Form {
        const char* option;
        int result;
        unsigned seconds;
    };
    const Form forms[] = {
        {"-w5", 0, 5},         {"-w0", 0, 0},
        {"-qw5", 0, 5},        {"-w05", 0, 5},
        {"-w65535", 0, 65535}, {"-w", 123, 0},
        {"-wx", 123, 0},       {"-w5s", 123, 0},
        {"-w5q", 123, 0},      {"-w-1", 123, 0},
        {"-w+5", 123, 0},      {"-w 5", 123, 0},
        {"-w65536", 123, 0},   {"-w99999999999999999999", 123, 0},
    };
    const std::string path = dir.Write("event.fd", kEvent);
    for (const Form& f : forms) {
        SCOPED_TRACE(f.option);
        WaitSeconds = 0;
        Quiet = 0;
        ShowUsage = 0;
        console.out.clear();
        console.err.clear();
        EXPECT_EQ(Drive({f.option, "7:30", path}), f.result);
        EXPECT_EQ(WaitSeconds, f.seconds);
        if (f.result == 123) {
            EXPECT_EQ(console.err.rfind(
                          std::string("Error: unknown or misused switch: ") + f.option + "\n\n", 0),
                      0u)
                << console.err;
        }
    }
}

// The log is opened before the option scan, so the wait is found among the
// leading options as that scan will take them (the last one wins, none after
// an unknown letter or a misused "w"), and the log waits for another
// program as an event file does.
TEST_F(RunDriverTest, TheLogWaitsWithTheWaitOfTheLeadingOptions) {
    struct Row {
        std::vector<std::string> options;
        bool logged;
        int result;
    };
    const Row rows[] = {
        {{"-w5"}, true, 0},     {{"-q", "-w5"}, true, 0},     {{"-w0", "-qw5"}, true, 0},
        {{}, false, 0},         {{"-w5", "-w0"}, false, 0},   {{"-x", "-w5"}, false, 123},
        {{"-w5x"}, false, 123}, {{"-wx", "-w5"}, false, 123},
    };
    static int refusals;
    dos::services.sopen = [](const char* path, unsigned oflag, unsigned shflag,
                             unsigned pmode) -> int {
        const std::string name(path);
        if (name.size() >= 7 && name.compare(name.size() - 7, 7, "run.log") == 0 &&
            refusals-- > 0) {
            errno = EACCES;
            dos::doserrno = dos::kDosErrSharingViolation;
            return -1;
        }
        return dos::services_default.sopen(path, oflag, shflag, pmode);
    };
    const std::string path = dir.Write("event.fd", kEvent);
    const std::string log = dir.File("run.log");
    for (const Row& row : rows) {
        std::vector<std::string> args = row.options;
        args.insert(args.begin() + static_cast<long>(args.size() / 2), "-l" + log);
        args.insert(args.end(), {"7", path});
        std::string trace;
        for (const auto& a : args) trace += a + " ";
        SCOPED_TRACE(trace);
        Fresh();
        std::filesystem::remove(log);
        dir.Write("event.fd", kEvent);
        refusals = 3;
        FakeSleep clock;
        EXPECT_EQ(Drive(args), row.result);
        EXPECT_EQ(std::filesystem::exists(log), row.logged);
        EXPECT_EQ(FakeSleep::sleeps, row.logged ? 3 : 0);
        const bool refused =
            console.err.find("can't open " + log + " as logfile\n") != std::string::npos;
        EXPECT_EQ(refused, !row.logged) << console.err;
        if (row.logged && row.result == 0) {
            EXPECT_NE(dir.ReadText("run.log").find("changing @-event from 06:00 to 07:00"),
                      std::string::npos);
        }
    }
}

// A help letter wins over the dry run, as over a real run.
TEST_F(RunDriverTest, HelpWinsOverTheDryRun) {
    const std::string path = dir.Write("event.fd", kEvent);
    EXPECT_EQ(Drive({"-nh", "7:30", path}), 123);
    EXPECT_EQ(console.out.find("would change"), std::string::npos);
}

// --- the silent letter ------------------------------------------------------------

TEST_F(RunDriverTest, ASilentRunThatSucceedsPrintsNothing) {
    const std::string path = dir.Write("event.fd", kEvent);
    EXPECT_EQ(Drive({"-s", "7:30", path}), 0);
    EXPECT_EQ(Silent, 1);
    EXPECT_EQ(Quiet, 1);
    EXPECT_EQ(stdioErr, "");
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(dir.Read("event.fd"), std::string("\x40\x80\x2A\x07\x1E\x00\x01MORE", 11));
}

TEST_F(RunDriverTest, ASilentRunStillReportsItsErrorsAndEndsWithoutAnEmptyLine) {
    EXPECT_EQ(Drive({"-s", "7", dir.File("missing.fd")}), 1);
    EXPECT_EQ(stdioErr, "");
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err,
              cli::OpenFailed(dir.File("missing.fd"), ENOENT, "No such file or directory"));
}

// The log is written as without the letter: its header names the version
// (which the banner fills in otherwise), and the elapsed time is there.
TEST_F(RunDriverTest, ASilentRunWritesTheWholeLog) {
    const std::string path = dir.Write("event.fd", kEvent);
    EXPECT_EQ(Drive({"-s", "-l" + dir.File("run.log"), "7", path}), 0);
    EXPECT_EQ(console.err, "");
    const std::string logged = dir.ReadText("run.log");
    EXPECT_EQ(logged.rfind("\nTornavel v0.10 - ", 0), 0u) << logged;
    EXPECT_NE(logged.find("changing @-event from 06:00 to 07:00 in " + path + "\n"),
              std::string::npos);
    EXPECT_TRUE(std::regex_search(logged, std::regex("\nactive: [0-9:.]+\n$"))) << logged;
}

// The letter is looked for among the leading options as the option scan
// takes them: not after an unknown letter (where that scan stops), not in a
// log switch's name, not after the value. Whether the banner came tells.
TEST_F(RunDriverTest, TheSilentLetterCountsOnlyWhereTheOptionScanReadsIt) {
    struct Row {
        std::vector<std::string> args;
        bool silent;
    };
    const std::string path = dir.Write("event.fd", kEvent);
    const Row rows[] = {
        {{"-vs", "7", path}, true},
        {{"-", "-+s", "7", path}, true},
        {{"-x", "-s", "7", path}, false},
        {{"-xs", "7", path}, false},
        {{"-l" + dir.File("s.log"), "7", path}, false},
        {{"-ql" + dir.File("x.log") + "s", "7", path}, false},
        {{"-w5", "-s", "7", path}, true},
        {{"-qw5s", "7", path}, false},
        {{"7", "-s", path}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        Fresh();
        Drive(row.args);
        EXPECT_EQ(Silent, row.silent ? 1 : 0);
        EXPECT_EQ(stdioErr.find("FrontDoor @-event start time changer") == std::string::npos,
                  row.silent)
            << stdioErr;
    }
}

// --- the long options -------------------------------------------------------------

TEST_F(RunDriverTest, TheVersionOpensNoLogAndWritesNoErrorStream) {
    const std::string log = dir.File("run.log");
    testing::internal::CaptureStdout();
    EXPECT_EQ(Drive({"-q", "-l" + log, "--version", "7", "x.fd"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tornavel 0.10\nLicence: MIT\n");
    EXPECT_EQ(stdioErr, "");
    EXPECT_EQ(console.err, "");
    EXPECT_FALSE(std::filesystem::exists(log));
}

// --- the zone words ---------------------------------------------------------------

int64_t fixedNow = 0;
int64_t FixedTime() {
    return fixedNow;
}
int64_t FailingTime() {
    dos::set_error(EINVAL);
    return -1;
}

constexpr int64_t kJuly15 = 1784116800;     // 2026-07-15 12:00:00 UTC
constexpr int64_t kJanuary15 = 1768478400;  // 2026-01-15 12:00:00 UTC

void UnsetTz() {
#ifdef _WIN32
    ::_putenv_s("TZ", "");
#else
    ::unsetenv("TZ");
#endif
}

// Runs with a fixed clock and TZ set, and puts TZ back afterwards.
class ZoneValueTest : public RunDriverTest {
  protected:
    void SetUp() override {
        RunDriverTest::SetUp();
        const char* tz = std::getenv("TZ");
        hadTz = tz != nullptr;
        if (hadTz) savedTz = tz;
        dos::services.time = FixedTime;
    }
    void TearDown() override {
        if (hadTz)
            ::setenv("TZ", savedTz.c_str(), 1);
        else
            UnsetTz();
        dos::tzset();
        RunDriverTest::TearDown();
    }
    bool hadTz = false;
    std::string savedTz;
};

// What a dry run would set, in any letter case of the word. The driver
// reads TZ at start-up, as the program does.
TEST_F(ZoneValueTest, TheWordsGiveTheShiftAndTheOffsetOfTheLocalZone) {
    struct Row {
        const char* zone;
        int64_t now;
        const char* value;
        const char* expected;
    };
#ifndef _WIN32
    const Row rows[] = {
        {"Europe/Berlin", kJuly15, "dst", "01:00"},
        {"Europe/Berlin", kJanuary15, "DST", "00:00"},
        {"Europe/Berlin", kJuly15, "utc", "02:00"},
        {"Europe/Berlin", kJanuary15, "Utc", "01:00"},
        {"Europe/Dublin", kJuly15, "dst", "01:00"},
        {"Europe/Dublin", kJanuary15, "dst", "00:00"},
        {"America/New_York", kJuly15, "dSt", "01:00"},
        {"America/New_York", kJanuary15, "UTC", "05:00"},
        {"America/New_York", kJuly15, "utc", "04:00"},
        {"Australia/Lord_Howe", kJanuary15, "dst", "00:30"},
        {"Australia/Lord_Howe", kJuly15, "dst", "00:00"},
        {"Australia/Lord_Howe", kJanuary15, "utc", "11:00"},
        {"UTC", kJuly15, "dst", "00:00"},
        {"UTC", kJuly15, "utc", "00:00"},
    };
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Dublin")) {
        OutClear();
        GTEST_SKIP() << "no time zone data in /usr/share/zoneinfo (package tzdata)";
    }
#else
    // Zone names are the POSIX zone data's; Windows' run-time library reads
    // TZ in its own form (the system's zone: zone_win32_test.cpp).
    const Row rows[] = {
        {"CET-1CEST", kJuly15, "dst", "01:00"},  {"CET-1CEST", kJanuary15, "DST", "00:00"},
        {"CET-1CEST", kJuly15, "utc", "02:00"},  {"EST5EDT", kJuly15, "Utc", "04:00"},
        {"EST5EDT", kJanuary15, "UTC", "05:00"}, {"IST-5:30", kJuly15, "utc", "05:30"},
        {"UTC0", kJuly15, "dst", "00:00"},
    };
#endif
    const std::string path = dir.Write("event.fd", kEvent);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + row.value);
        ::setenv("TZ", row.zone, 1);
        fixedNow = row.now;
        Fresh();
        EXPECT_EQ(Drive({"-n", row.value, path}), 0) << console.err;
        EXPECT_EQ(console.out, "would change @-event from 06:00 to " + std::string(row.expected) +
                                   " in " + path + "\n");
    }
    EXPECT_EQ(dir.Read("event.fd"), kEvent);
}

// The words are values only: anything more, or in a file's or an option's
// place, keeps its old meaning.
TEST_F(ZoneValueTest, TheWordsAreReadOnlyWhereTheValueIs) {
    ::setenv("TZ", "UTC0", 1);
    fixedNow = kJuly15;
    const std::string path = dir.Write("event.fd", kEvent);
    EXPECT_EQ(Drive({"dstx", path}), 123);
    EXPECT_EQ(console.err, "Error: invalid start time argument: dstx\n\n");
    Fresh();
    EXPECT_EQ(Drive({"-dst", "7", path}), 123);
    EXPECT_EQ(console.err, "Error: unknown or misused switch: -dst\n\n");
    Fresh();
    EXPECT_EQ(Drive({"7", dir.File("utc")}), 1);
    EXPECT_NE(console.err.find("Open-F can't open"), std::string::npos);
    EXPECT_EQ(dir.Read("event.fd"), kEvent);
}

// Without the time of day there is no zone offset: the run changes nothing
// and says why.
TEST_F(ZoneValueTest, NoClockNoChange) {
    dos::services.time = FailingTime;
    const std::string path = dir.Write("event.fd", kEvent);
    EXPECT_EQ(Drive({"dst", path}), 123);
    EXPECT_EQ(console.err,
              "Error: can't read the local time zone for start time argument: dst\n\n");
    EXPECT_EQ(dir.Read("event.fd"), kEvent);
}

}  // namespace
