#include "tool/driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "console/out.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "runtime/globals.h"
#include "support/compat.h"
#include "support/fake_sleep.h"
#include "support/os_guard.h"
#include "support/service_guard.h"
#include "support/stream_capture.h"
#include "support/temp_dir.h"
#include "support/tzif.h"
#include "support/windows_zone_texts.h"
#include "tool/banner.h"

#ifdef _WIN32
#include "platform/windows_zones.h"
#endif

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

// A run with a time of day needs neither the zone nor the random generator:
// it reads nothing of the zone (on POSIX no status, open or link of a zone
// file, of /etc/localtime or /etc/timezone), and the generator's sequence
// goes on where it was.
#ifndef _WIN32
std::vector<std::string> pathsAsked;
bool IsZonePath(const std::string& path) {
    return path.find("localtime") != std::string::npos ||
           path.find("zoneinfo") != std::string::npos ||
           path.find("/etc/timezone") != std::string::npos;
}
#endif

TEST_F(RunDriverTest, ATimeOfDayNeedsNeitherTheZoneNorTheRandomSeed) {
    const std::string path = dir.Write("event.fd", kEvent);
#ifndef _WIN32
    OsGuard osGuard;
    pathsAsked.clear();
    dos::os.open = [](const char* name, int flags, mode_t mode) {
        pathsAsked.push_back(name);
        return dos::os_default.open(name, flags, mode);
    };
    dos::os.fstatat = [](int dirfd, const char* name, struct stat* st, int flags) {
        pathsAsked.push_back(name);
        return dos::os_default.fstatat(dirfd, name, st, flags);
    };
    dos::os.readlink = [](const char* name, char* buf, size_t size) {
        pathsAsked.push_back(name);
        return dos::os_default.readlink(name, buf, size);
    };
#endif
    dos::srand(7);
    const int first = std::rand();
    const int second = std::rand();
    dos::srand(7);
    EXPECT_EQ(std::rand(), first);
    EXPECT_EQ(Drive({"7", path}), 0);
    EXPECT_EQ(std::rand(), second) << "the run seeded the generator";
#ifndef _WIN32
    for (const std::string& asked : pathsAsked) EXPECT_FALSE(IsZonePath(asked)) << asked;
    EXPECT_FALSE(pathsAsked.empty()) << "the event file's open was not seen";
#endif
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

// The option letters that "--help" lists: the first column of its lines
// that begin with "  -", each form ("-wSECONDS", "-h, -?, -H") the letter
// after its "-"; the long options left out.
std::set<unsigned char> LettersOfTheLongHelp() {
    std::string help;
    {
        StreamCapture out({stdout});
        PrintHelp("tornavel");
        help = out.Text();
    }
    std::set<unsigned char> letters;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) != 0) continue;
        const std::string forms = line.substr(2, line.find("  ", 2) - 2);
        for (size_t at = 0; at < forms.size();) {
            size_t end = forms.find(", ", at);
            if (end == std::string::npos) end = forms.size();
            const std::string form = forms.substr(at, end - at);
            EXPECT_GE(form.size(), 2u) << line;
            if (form.size() >= 2 && form[0] == '-' && form[1] != '-') {
                EXPECT_TRUE(letters.insert(static_cast<unsigned char>(form[1])).second)
                    << "listed twice: " << form;
            }
            at = end + 2;
        }
    }
    return letters;
}

// Every byte value as an option letter, before a value and a file that is
// not there: "-X 7 missing.fd", and "-X0 7 missing.fd" for a letter that
// only a value makes right ("-w"). The scan takes the letter when the run
// does not call it unknown or misused; the pre-scan of the leading options
// agrees when a "-s" after it makes the run silent exactly then. The
// letters taken are exactly those that "--help" lists.
TEST_F(RunDriverTest, EveryLetterTheScanTakesIsListedByTheLongHelpAndNoOther) {
    const std::string missing = dir.File("missing.fd");
    // The run of one group; the help screens go to a capture.
    const auto run = [&](std::vector<std::string> args) {
        Fresh();
        KeepUnchanged = 0;
        StreamCapture helpScreen({stdout});
        Drive(std::move(args));
    };
    const auto taken = [&](const std::string& group) {
        run({group, "7", missing});
        return console.err.find("Error: unknown or misused switch: ") == std::string::npos;
    };
    std::set<unsigned char> scanned;
    for (int byte = 1; byte <= 255; ++byte) {
        const std::string letter(1, static_cast<char>(byte));
        SCOPED_TRACE(::testing::Message() << "byte " << byte);
        std::string group = "-" + letter;
        if (!taken(group)) group += "0";
        const bool scan = taken(group);
        if (scan) scanned.insert(static_cast<unsigned char>(byte));
        run({group, "-s", "7", missing});
        EXPECT_EQ(Silent, scan ? 1 : 0);
    }
    EXPECT_EQ(scanned, LettersOfTheLongHelp());
    EXPECT_EQ(scanned.size(), 11u);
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

// Seconds since 1970 of a UTC day's midnight.
int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return (era * 146097 + doe - 719468) * 86400;
}

// An offset in minutes east as the zone line shows it: "UTC+05:30".
std::string Utc(int minutes) {
    char text[16];
    const int size = minutes < 0 ? -minutes : minutes;
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', size / 60,
                  size % 60);
    return text;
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
        KeepUnchanged = 0;
    }
    void TearDown() override {
        if (hadTz)
            ::setenv("TZ", savedTz.c_str(), 1);
        else
            UnsetTz();
        dos::tzset();
        RunDriverTest::TearDown();
    }
    // The zone of a table's row: on POSIX the zone data's, named by TZ; on
    // Windows the system's zone with the rules Windows keeps for it, in the
    // system's place (TZ cleared). False when the zone is not there.
    static bool UseZoneOf(const char* zone) {
#ifdef _WIN32
        UnsetTz();
        return windows_zones::UseSystemZone(zone);
#else
        ::setenv("TZ", zone, 1);
        return std::filesystem::exists(std::string("/usr/share/zoneinfo/") + zone);
#endif
    }
    bool hadTz = false;
    std::string savedTz;
    OsGuard osGuard;
};

// What a dry run would set, in any letter case of the word, and the line
// that says which zone and offsets it came from. The driver reads TZ at
// start-up, as the program does.
TEST_F(ZoneValueTest, TheWordsGiveTheShiftAndTheOffsetOfTheLocalZone) {
    struct Row {
        const char* zone;
        int64_t now;
        const char* value;
        const char* expected;
        int nowMinutes;
        int standardMinutes;
    };
#ifndef _WIN32
    const Row rows[] = {
        {"Europe/Berlin", kJuly15, "dst", "01:00", 120, 60},
        {"Europe/Berlin", kJanuary15, "DST", "00:00", 60, 60},
        {"Europe/Berlin", kJuly15, "utc", "02:00", 120, 60},
        {"Europe/Berlin", kJanuary15, "Utc", "01:00", 60, 60},
        {"Europe/Dublin", kJuly15, "dst", "01:00", 60, 0},
        {"Europe/Dublin", kJanuary15, "dst", "00:00", 0, 0},
        {"America/New_York", kJuly15, "dSt", "01:00", -240, -300},
        {"America/New_York", kJanuary15, "UTC", "05:00", -300, -300},
        {"America/New_York", kJuly15, "utc", "04:00", -240, -300},
        {"Australia/Lord_Howe", kJanuary15, "dst", "00:30", 660, 630},
        {"Australia/Lord_Howe", kJuly15, "dst", "00:00", 630, 630},
        {"Australia/Lord_Howe", kJanuary15, "utc", "11:00", 660, 630},
        {"UTC", kJuly15, "dst", "00:00", 0, 0},
        {"UTC", kJuly15, "utc", "00:00", 0, 0},
    };
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Dublin")) {
        OutClear();
        GTEST_SKIP() << "no time zone data in /usr/share/zoneinfo (package tzdata)";
    }
#else
    // TZ in the run-time library's own form without summer time (the
    // system's zone: zone_win32_test.cpp and the tables below).
    const Row rows[] = {
        {"EST5", kJuly15, "Utc", "05:00", -300, -300},
        {"EST5", kJanuary15, "dst", "00:00", -300, -300},
        {"IST-5:30", kJuly15, "utc", "05:30", 330, 330},
        {"UTC0", kJuly15, "dst", "00:00", 0, 0},
        {"JST-9", kJuly15, "UTC", "09:00", 540, 540},
    };
#endif
    const std::string path = dir.Write("event.fd", kEvent);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + row.value);
        ::setenv("TZ", row.zone, 1);
        fixedNow = row.now;
        Fresh();
        EXPECT_EQ(Drive({"-n", row.value, path}), 0) << console.err;
        const std::string word = row.value[0] == 'd' || row.value[0] == 'D' ? "dst" : "utc";
        EXPECT_EQ(console.out, word + " is " + row.expected + ": " + row.zone + ", " +
                                   Utc(row.nowMinutes) + " now, " + Utc(row.standardMinutes) +
                                   " standard\n" + "would change @-event from 06:00 to " +
                                   row.expected + " in " + path + "\n");
    }
    EXPECT_EQ(dir.Read("event.fd"), kEvent);
}

// The standard offset is the least that the zone is in both within the
// twelve months before now and within the twelve months after: summer time
// counts, a change of the zone's law does not. At 12:00 local time.
TEST_F(ZoneValueTest, AChangeOfLawIsNoSummerTime) {
    struct Row {
        const char* zone;
        int year, month, day;
        int nowMinutes;
        int standardMinutes;
        const char* dst;
    };
    const Row rows[] = {
        {"Europe/Istanbul", 2016, 12, 31, 180, 180, "00:00"},
        {"Europe/Istanbul", 2017, 1, 1, 180, 180, "00:00"},
        // The clocks moved forward on 2016-03-27 and stayed.
        {"Europe/Istanbul", 2016, 6, 1, 180, 180, "00:00"},
        {"America/Caracas", 2016, 7, 1, -240, -240, "00:00"},
        {"America/Caracas", 2016, 12, 31, -240, -240, "00:00"},
        {"America/Whitehorse", 2020, 12, 31, -420, -420, "00:00"},
        {"America/Whitehorse", 2021, 1, 1, -420, -420, "00:00"},
        {"Europe/Volgograd", 2018, 12, 1, 240, 240, "00:00"},
        {"Europe/Volgograd", 2020, 12, 1, 240, 240, "00:00"},
        {"Europe/Berlin", 2026, 7, 15, 120, 60, "01:00"},
        {"Europe/Berlin", 2026, 1, 15, 60, 60, "00:00"},
        {"Europe/Dublin", 2026, 7, 15, 60, 0, "01:00"},
        {"Europe/Dublin", 2026, 1, 15, 0, 0, "00:00"},
        {"America/New_York", 2026, 7, 15, -240, -300, "01:00"},
        {"America/New_York", 2026, 1, 15, -300, -300, "00:00"},
        {"Australia/Lord_Howe", 2026, 1, 15, 660, 630, "00:30"},
        {"Australia/Lord_Howe", 2026, 7, 15, 630, 630, "00:00"},
        {"Australia/Sydney", 2026, 1, 15, 660, 600, "01:00"},
        {"Australia/Sydney", 2026, 7, 15, 600, 600, "00:00"},
        {"Asia/Tokyo", 2026, 7, 15, 540, 540, "00:00"},
        {"Asia/Tokyo", 2026, 1, 15, 540, 540, "00:00"},
        {"UTC", 2026, 7, 15, 0, 0, "00:00"},
        {"UTC", 2016, 2, 29, 0, 0, "00:00"},
    };
    const std::string path = dir.Write("event.fd", kEvent);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.year) + "-" +
                     std::to_string(row.month) + "-" + std::to_string(row.day));
        if (!UseZoneOf(row.zone)) {
            ADD_FAILURE() << "no zone " << row.zone;
            continue;
        }
        fixedNow = DaysFromCivil(row.year, row.month, row.day) + 12 * 3600 - row.nowMinutes * 60;
        Fresh();
        EXPECT_EQ(Drive({"-n", "dst", path}), 0) << console.err;
        EXPECT_EQ(console.out, std::string("dst is ") + row.dst + ": " + row.zone + ", " +
                                   Utc(row.nowMinutes) + " now, " + Utc(row.standardMinutes) +
                                   " standard\n" + "would change @-event from 06:00 to " + row.dst +
                                   " in " + path + "\n");
    }
}

// One minute before and one minute after each switch of 2026.
TEST_F(ZoneValueTest, OneMinuteBeforeAndAfterEachSwitchOf2026) {
    struct Row {
        const char* zone;
        int64_t at;  // the switch, UTC
        const char* before;
        const char* after;
    };
    const int64_t hour = 3600;
    const Row rows[] = {
        {"Europe/Berlin", DaysFromCivil(2026, 3, 29) + 1 * hour, "00:00", "01:00"},
        {"Europe/Berlin", DaysFromCivil(2026, 10, 25) + 1 * hour, "01:00", "00:00"},
        {"America/New_York", DaysFromCivil(2026, 3, 8) + 7 * hour, "00:00", "01:00"},
        {"America/New_York", DaysFromCivil(2026, 11, 1) + 6 * hour, "01:00", "00:00"},
        {"Australia/Sydney", DaysFromCivil(2026, 4, 4) + 16 * hour, "01:00", "00:00"},
        {"Australia/Sydney", DaysFromCivil(2026, 10, 3) + 16 * hour, "00:00", "01:00"},
        {"Australia/Lord_Howe", DaysFromCivil(2026, 4, 4) + 15 * hour, "00:30", "00:00"},
        {"Australia/Lord_Howe", DaysFromCivil(2026, 10, 3) + 15 * hour + 1800, "00:00", "00:30"},
    };
    const std::string path = dir.Write("event.fd", kEvent);
    for (const Row& row : rows) {
        for (const int64_t minute : {-60, 60}) {
            const char* expected = minute < 0 ? row.before : row.after;
            SCOPED_TRACE(std::string(row.zone) + " at " + std::to_string(row.at + minute));
            ASSERT_TRUE(UseZoneOf(row.zone));
            fixedNow = row.at + minute;
            Fresh();
            EXPECT_EQ(Drive({"-n", "dst", path}), 0) << console.err;
            const std::string zoneLine = console.out.substr(0, console.out.find('\n') + 1);
            EXPECT_EQ(zoneLine.rfind(std::string("dst is ") + expected + ": " + row.zone + ", ", 0),
                      0u)
                << zoneLine;
            EXPECT_EQ(console.out.substr(zoneLine.size()),
                      std::string("would change @-event from 06:00 to ") + expected + " in " +
                          path + "\n");
        }
    }
}

// A zone that cannot be read: the error line, a line that says why, the
// help screen, and no event file opened (the file named does not exist:
// an open would report it).
TEST_F(ZoneValueTest, AZoneThatCannotBeReadSaysWhyAndOpensNoFile) {
    struct Row {
        const char* tz;
        const char* why;
    };
#ifndef _WIN32
    const Row rows[] = {
        {"Europe/Berln", "(TZ \"Europe/Berln\" is neither a zone file nor a POSIX TZ string)"},
        {"CET-1CEST", "(TZ \"CET-1CEST\" names a summer time without the rule of its dates)"},
        {"/etc/passwd", "(TZ \"/etc/passwd\" names a file that is not a zone file)"},
        // A control character in TZ is shown in the quoted form.
        {"Europe/Ber\nlin",
         "(TZ $'Europe/Ber\\nlin' is neither a zone file nor a POSIX TZ "
         "string)"},
    };
#else
    const std::string form = kTzNotTheForm + ")";
    const std::string summer = kTzSummerTime + ")";
    const std::string berlin = "(TZ \"Europe/Berlin\" " + form;
    const std::string cest = "(TZ \"CET-1CEST\" " + summer;
    const std::string rules = "(TZ \"CET-1CEST,M3.5.0,M10.5.0/3\" " + summer;
    const std::string big = "(TZ \"XYZ+99\" " + form;
    const Row rows[] = {
        {"Europe/Berlin", berlin.c_str()},
        {"CET-1CEST", cest.c_str()},
        {"CET-1CEST,M3.5.0,M10.5.0/3", rules.c_str()},
        {"XYZ+99", big.c_str()},
    };
#endif
    fixedNow = kJuly15;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tz);
        ::setenv("TZ", row.tz, 1);
        Fresh();
        EXPECT_EQ(Drive({"dst", dir.File("missing.fd")}), 123);
        EXPECT_EQ(console.err,
                  "Error: can't read the local time zone for start time argument: dst\n  " +
                      std::string(row.why) + "\n\n");
        EXPECT_EQ(console.out.find("dst is"), std::string::npos) << console.out;
    }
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

// A value in hours and minutes never asks for the zone, so a zone that
// cannot be read does not matter to it, and no zone line is printed.
TEST_F(ZoneValueTest, AValueInHoursNeverReadsTheZone) {
    ::setenv("TZ", "Europe/Berln", 1);
    const std::string path = dir.Write("event.fd", kEvent);
    EXPECT_EQ(Drive({"7:30", path}), 0) << console.err;
    EXPECT_EQ(console.out, "changing @-event from 06:00 to 07:30 in " + path + "\n");
}

// The zone line comes after quiet mode has taken effect, so with -q and -s
// it reaches the channels that are left (none here without a log), and
// not at all on the help path.
TEST_F(ZoneValueTest, TheZoneLineIsAWorkLine) {
    ::setenv("TZ", "UTC0", 1);
    fixedNow = kJuly15;
    const std::string path = dir.Write("event.fd", kEvent);
    for (const char* quiet : {"-q", "-s"}) {
        SCOPED_TRACE(quiet);
        Fresh();
        EXPECT_EQ(Drive({quiet, "-n", "utc", path}), 0) << console.err;
        EXPECT_EQ(console.out, "");
    }
    Fresh();
    EXPECT_EQ(Drive({"-h", "utc", path}), 123);
    EXPECT_EQ(console.out.find("utc is"), std::string::npos) << console.out;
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

#ifndef _WIN32
// An offset that is no time of day, such as the largest one a zone file
// can hold (2^31 seconds west), is checked in 64 bits and refused with the
// line the run would have printed.
TEST_F(ZoneValueTest, AnOffsetBeyondADayIsRefused) {
    const std::string zone = dir.Write("crafted", TzifWithOneOffset(INT32_MIN));
    ::setenv("TZ", zone.c_str(), 1);
    fixedNow = kJuly15;
    EXPECT_EQ(Drive({"utc", dir.File("missing.fd")}), 123);
    EXPECT_EQ(console.err,
              "Error: can't read the local time zone for start time argument: utc\n"
              "  (utc would be 596523:14: " +
                  zone + ", UTC-596523:14 now, UTC-596523:14 standard)\n\n");
}
#endif

}  // namespace
