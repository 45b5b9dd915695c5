#include "tool/driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "console/out.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "runtime/globals.h"
#include "support/sys_guard.h"
#include "support/temp_dir.h"

namespace {

const std::string kEvent("\x40\x80\x2A\x06\x00\x00\x01MORE", 11);

class RunDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The start state of a run: standard output the one channel.
        OutClear();
        OutAdd(&moStdout);
        ShowUsage = 0;
        DryRun = 0;
        WaitSeconds = 0;
        // The help screen waits for a key only on a terminal: never here.
        dos::sys.isatty = [](int) -> int { return 0; };
        dos::sys.kbhit = []() -> int { return 1; };
        dos::sys.getch = []() -> int { return 0x1A; };
        DebugLevel = 0;
        Verbose = 0;
        Quiet = 0;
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
        for (int i = 2; i < kMoFTSize && moFT[i].use != 0; ++i) EXPECT_NE(moFT[i].use, 2) << i;
        EXPECT_EQ(OutList, nullptr);
    }
    TempDir dir;
    SysGuard guard;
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
    dos::sys.lseek = FailingSeek;
    EXPECT_EQ(Drive({"7", dir.File("missing.fd"), a, b}), 1);
    dos::sys.lseek = guard.saved.lseek;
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
    dos::sys.close = [](int handle) -> int {
        if (++closes == 1) {
            dos::set_error(EIO);
            return -1;
        }
        return dos::sys_default.close(handle);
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

// A help letter wins over the dry run, as over a real run.
TEST_F(RunDriverTest, HelpWinsOverTheDryRun) {
    const std::string path = dir.Write("event.fd", kEvent);
    EXPECT_EQ(Drive({"-nh", "7:30", path}), 123);
    EXPECT_EQ(console.out.find("would change"), std::string::npos);
}

}  // namespace
