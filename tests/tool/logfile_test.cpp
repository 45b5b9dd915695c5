/*
 * Runs OpenLogFile over made-up command lines and checks three results together: the returned log
 * object, the bytes in the log files, and what reached the captured console. The fixture pins the
 * clock, the time zone and the version text, so that a log's header is a known string. Open builds
 * the argument vector and keeps the returned object, which TearDown deletes. Failure tests swap
 * entries of dos::services before calling Open. Later messages sent through OutPrint and OutError
 * show which channels the switch left in place.
 */
#include "tool/logfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/out.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "runtime/globals.h"
#include "support/compat.h"
#include "support/fake_sleep.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"
#include "tool/driver.h"

namespace {

// 2026-12-22 11:29:59 UTC.
constexpr int32_t kNow = 1797938999;
// The leading newline belongs to the header: in an appended log it leaves an empty line between
// the earlier run and this one.
const char* const kHeader = "\nTornavel v0.10 - Tue Dec 22 11:29:59 2026\n";

class OpenLogFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetFileErrExit(0);
        // The start-up channel list: standard output alone.
        OutClear();
        OutAdd(&moStdout);
        setenv("TZ", "UTC", 1);
        // The new TZ counts only once tzset has read it; without this the hour in the header would
        // depend on the machine's zone.
        dos::tzset();
        std::strcpy(VersionText, "Tornavel v0.10");
        dos::services.time = []() -> int64_t { return kNow; };
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the log goes while the temporary folder and
        // any replaced service are still in place. Deleting null, after a run that made no log,
        // does nothing.
        delete log;
        CloseAll();
    }
    // Runs the switch over "tornavel" and `args`.
    moFile* Open(std::vector<std::string> args) {
        store = std::move(args);
        // The program name goes in before any pointer is taken: inserting at the front moves the
        // strings, and short ones hold their characters inside the object, so earlier pointers
        // would go stale.
        store.insert(store.begin(), "tornavel");
        argv.clear();
        for (auto& a : store) argv.push_back(a.data());
        // The closing null is not part of the count, which is store.size(): three arguments give a
        // count of 4 and five entries in argv.
        argv.push_back(nullptr);
        // The former value of log is overwritten, not deleted. A test that calls Open more than
        // once has to delete the old object first.
        log = OpenLogFile(static_cast<int>(store.size()), argv.data());
        return log;
    }
    // Members are destroyed in reverse order: the capture ends before the guard goes, and the
    // folder outlives both.
    TempDir dir;
    ServiceGuard guard;
    ConsoleCapture console;
    std::vector<std::string> store;
    // Points into the strings of store, so store must not change while these pointers are in use.
    std::vector<char*> argv;
    moFile* log = nullptr;
};

TEST_F(OpenLogFileTest, CreatesTheLogWithItsHeaderOnlyInTheLog) {
    const std::string path = dir.File("run.log");
    ASSERT_NE(Open({"-l" + path, "7", "event.fd"}), nullptr);
    EXPECT_EQ(log->IsOpen(), 1);
    EXPECT_STREQ(log->full, path.c_str());
    EXPECT_EQ(dir.ReadText("run.log"), kHeader);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
    // The log is a channel for both kinds of message; the console stays on.
    OutPrint("work\n");
    OutError("trouble\n");
    EXPECT_EQ(dir.ReadText("run.log"), std::string(kHeader) + "work\ntrouble\n");
    EXPECT_EQ(console.out, "work\n");
    EXPECT_EQ(console.err, "trouble\n");
}

// The clock past 2038: the header shows that year, not 1969.
TEST_F(OpenLogFileTest, TheHeaderShowsATimePast2038) {
    // 2222222222 is above 2147483647, the largest int32_t, so the time must stay 64 bits wide all
    // the way to the header.
    dos::services.time = []() -> int64_t { return 2222222222LL; };
    Open({"-l" + dir.File("run.log"), "7", "event.fd"});
    EXPECT_EQ(dir.ReadText("run.log"), "\nTornavel v0.10 - Sat Jun  2 03:57:02 2040\n");
}

TEST_F(OpenLogFileTest, AppendsToAnExistingLog) {
    dir.Write("run.log", "earlier run\n");
    Open({"-l" + dir.File("run.log"), "7", "event.fd"});
    EXPECT_EQ(dir.ReadText("run.log"), std::string("earlier run\n") + kHeader);
}

TEST_F(OpenLogFileTest, TheHeaderKeepsAConsoleThatWasSwitchedOff) {
    // Keeping the header off the console must not end with the console switched on regardless:
    // "work" would then show up here.
    OutSwitch(&moStdout, 0);
    Open({"-l" + dir.File("run.log"), "7", "event.fd"});
    OutPrint("work\n");
    EXPECT_EQ(console.out, "");
}

TEST_F(OpenLogFileTest, TheLastLogSwitchWins) {
    const std::string a = dir.File("a.log");
    const std::string b = dir.File("b.log");
    Open({"-l" + a, "-q", "-l" + b, "7", "event.fd"});
    ASSERT_NE(log, nullptr);
    EXPECT_STREQ(log->full, b.c_str());
    const std::string wins = "last specified logfile wins: " + b + "\n";
    // The line goes out while a.log is still a channel and b.log is not yet one, so it lands in
    // a.log and on the console but not in b.log.
    EXPECT_EQ(dir.ReadText("a.log"), kHeader + wins);
    EXPECT_EQ(dir.ReadText("b.log"), kHeader);
    EXPECT_EQ(console.out, wins);
    OutPrint("work\n");
    EXPECT_EQ(dir.ReadText("a.log"), kHeader + wins);
    EXPECT_EQ(dir.ReadText("b.log"), std::string(kHeader) + "work\n");
}

TEST_F(OpenLogFileTest, TheWinsLineShowsTheNameAsGiven) {
    // The relative names resolve inside the temporary folder. The message keeps "b.log" as typed,
    // while full holds the absolute path.
    ASSERT_EQ(dos::chdir(dir.path().string().c_str()), 0);
    Open({"-la.log", "-lb.log", "7", "event.fd"});
    EXPECT_EQ(console.out, "last specified logfile wins: b.log\n");
    EXPECT_STREQ(log->full, dir.File("b.log").c_str());
}

TEST_F(OpenLogFileTest, LogSwitchWithoutANameIsReported) {
    EXPECT_EQ(Open({"-l", "7", "event.fd"}), nullptr);
    EXPECT_EQ(console.err, "-l switch but no logfile supplied\n");
    EXPECT_EQ(console.out, "");
}

TEST_F(OpenLogFileTest, AnEmptySwitchLeavesTheEarlierLogInPlace) {
    Open({"-l" + dir.File("a.log"), "-l", "7", "event.fd"});
    ASSERT_NE(log, nullptr);
    EXPECT_STREQ(log->full, dir.File("a.log").c_str());
    // The complaint about the second switch is itself logged, because a.log is already a channel
    // when that switch is reached.
    EXPECT_EQ(dir.ReadText("a.log"), std::string(kHeader) + "-l switch but no logfile supplied\n");
}

// Arguments that carry no log switch: nothing is made and nothing printed.
class NoLogSwitch : public OpenLogFileTest,
                    public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(NoLogSwitch, MakesNoLog) {
    // Were a log made by mistake, its relative name would put it in this folder, where the check
    // below looks.
    ASSERT_EQ(dos::chdir(dir.path().string().c_str()), 0);
    EXPECT_EQ(Open(GetParam()), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.File("run.log")));
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, NoLogSwitch,
    ::testing::Values(std::vector<std::string>{},  // program name only
                      std::vector<std::string>{"-qlrun.log", "7",
                                               "event.fd"},  // not the first letter
                      std::vector<std::string>{"7", "-lrun.log", "event.fd"},  // after the value
                      std::vector<std::string>{"-q", "7", "event.fd", "-lrun.log"},
                      std::vector<std::string>{"-Lrun.log", "7", "event.fd"}));

TEST_F(OpenLogFileTest, ALogThatCannotBeOpenedIsReportedAndStillReturned) {
    const std::string path = dir.File("missing/run.log");
    // A non-null result does not mean a usable log; IsOpen tells the two apart.
    ASSERT_NE(Open({"-l" + path, "7", "event.fd"}), nullptr);
    EXPECT_EQ(log->IsOpen(), 0);
    EXPECT_EQ(console.err.find("Tornavel: error: file \"" + path + "\" Open-F can't open\n"), 0u)
        << console.err;
    const std::string tail = "can't open " + path + " as logfile\n";
    // Stops the test here if the text is too short, since the subtraction below would wrap around
    // and substr would throw.
    ASSERT_GE(console.err.size(), tail.size());
    EXPECT_EQ(console.err.substr(console.err.size() - tail.size()), tail);
    // It is no channel: the next message reaches only the console.
    ASSERT_NE(OutList, nullptr);
    EXPECT_EQ(OutList->file, &moStdout);
    EXPECT_EQ(OutList->next, nullptr);
}

// A log that another program holds (a sharing conflict or a lock) is named
// as held between the report of its open and the line that the run goes on
// without it: the line says that -w waits for it, or, after a wait, how long
// the run waited. A log refused for any other reason has no such line.
TEST_F(OpenLogFileTest, AHeldLogIsNamedAsHeld) {
    struct Row {
        int refusal;  // the DOS error of the refusal; 0: the log's folder is missing
        uint16_t wait;
        const char* held;
    };
    const Row rows[] = {
        {0, 0, ""},
        {0, 3, ""},
        {dos::kDosErrSharingViolation, 0, "  (held by another program; -wSECONDS waits for it)\n"},
        {dos::kDosErrLockViolation, 0, "  (held by another program; -wSECONDS waits for it)\n"},
        {dos::kDosErrSharingViolation, 3, "  (held by another program for 3 s)\n"},
    };
    // Static, so that the lambda can read it without a capture.
    static int refusal;
    dos::services.sopen = [](const char* path, unsigned oflag, unsigned shflag,
                             unsigned pmode) -> int {
        if (refusal == 0) return dos::services_default.sopen(path, oflag, shflag, pmode);
        // Both refusals give the same errno; only doserrno tells them apart.
        errno = EACCES;
        dos::doserrno = refusal;
        return -1;
    };
    const std::string path = dir.File("missing/run.log");
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "refusal " << row.refusal << ", wait " << row.wait);
        delete log;
        log = nullptr;
        console.Clear();
        refusal = row.refusal;
        WaitSeconds = row.wait;
        // The rows with a wait of 3 s use the fake clock rather than real time.
        FakeSleep clock;
        Open({"-l" + path, "7", "event.fd"});
        // A global that the fixture does not reset, so it is cleared before the next row or test.
        WaitSeconds = 0;
        const int err = row.refusal == 0 ? ENOENT : EACCES;
        EXPECT_EQ(console.err, "Tornavel: error: file \"" + path +
                                   "\" Open-F can't open\n  (errno " + std::to_string(err) + ", " +
                                   std::strerror(err) + ")\n" + row.held + "can't open " + path +
                                   " as logfile\n");
        EXPECT_EQ(console.out, "");
    }
}

TEST_F(OpenLogFileTest, ALaterLogCanFollowOneThatCouldNotBeOpened) {
    const std::string bad = dir.File("missing/a.log");
    const std::string good = dir.File("b.log");
    Open({"-l" + bad, "-l" + good, "7", "event.fd"});
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->IsOpen(), 1);
    EXPECT_EQ(dir.ReadText("b.log"), kHeader);
    EXPECT_NE(console.out.find("last specified logfile wins: " + good + "\n"), std::string::npos);
}

TEST_F(OpenLogFileTest, WhenThePreviousLogCannotBeClosedLoggingStaysThere) {
    const std::string a = dir.File("a.log");
    const std::string b = dir.File("b.log");
    // Reports failure without closing anything, so the handle stays valid and a.log can still take
    // lines afterwards.
    dos::services.close = [](int) -> int {
        dos::set_error(EIO);
        return -1;
    };
    Open({"-l" + a, "-l" + b, "7", "event.fd"});
    ASSERT_NE(log, nullptr);
    EXPECT_STREQ(log->full, a.c_str());
    EXPECT_EQ(log->IsOpen(), 1);
    // The old log is closed before the new one is opened, so a failed close leaves no b.log
    // behind.
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_NE(console.err.find("Close-F can't close"), std::string::npos) << console.err;
    const std::string still = "can't switch logfile, still logging to " + a + "\n";
    ASSERT_GE(console.err.size(), still.size());
    EXPECT_EQ(console.err.substr(console.err.size() - still.size()), still);
    OutPrint("work\n");
    const std::string logged = dir.ReadText("a.log");
    EXPECT_EQ(logged.find(std::string(kHeader) + "last specified logfile wins: " + b + "\n"), 0u);
    // The close was tried after the log had left the channels: its report
    // reached only the console.
    EXPECT_EQ(logged.find("Close-F can't close"), std::string::npos);
    // The 5 is the length of "work\n". That the "still logging" line is in the file shows that the
    // log was back among the channels before it was printed.
    EXPECT_EQ(logged.substr(logged.size() - still.size() - 5), still + "work\n");
    // The log is a channel once, not twice.
    int nodes = 0;
    // The comparison adds 1 for a node that holds the log and 0 for another.
    for (OutNode* n = OutList; n; n = n->next) nodes += n->file == log;
    EXPECT_EQ(nodes, 1);
    // TearDown deletes the open log before the guard is destroyed, so the saved close has to be
    // back by then.
    dos::services.close = guard.saved.close;
}

}  // namespace
