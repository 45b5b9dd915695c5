// The README for Windows, run under the command prompt (cmd.exe): its
// transcripts (a command after the prompt C:\FD>, then the lines it prints)
// and its batch file. C:\FD is a folder of the test's own that holds the
// sample as EVENT.FD and the test build of the program whose clock stands
// still (fixed_clock.cpp) as tornavel.exe; it is put back as C:\FD in what
// the commands print. The system's time zone is London's (under Wine, the
// zone of the host's TZ, which the test's CTest entry sets), and TZ is
// cleared, as the README asks, in the prompt of the transcripts; the batch
// file meets a TZ that names a zone, which it must clear itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "docs/doc_examples.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir(TORNAVEL_SOURCE_DIR);
const fs::path kReadme = kSourceDir / "docs/windows-readme.txt";
const char kShownFolder[] = "C:\\FD";
const char kMarker[] = "@@ end of a transcript step @@";
const char kCmd[] = "C:\\windows\\system32\\cmd.exe";
// The system zone that the README's examples show, by its key name.
const char kSystemZone[] = "GMT Standard Time";
// A TZ that a user may have set and the program refuses for dst: a zone name.
const char kZoneNameTz[] = "TZ=Europe/London";

// The key name of the system's time zone.
std::string SystemZone() {
    DYNAMIC_TIME_ZONE_INFORMATION zone = {};
    if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return "";
    std::string name;
    for (const WCHAR* c = zone.TimeZoneKeyName; *c != L'\0'; ++c)
        name += static_cast<char>(*c);  // the key names are ASCII
    return name;
}

// A folder that stands in for C:, with C:\FD in it.
struct Fixture {
    TempDir dir;
    fs::path drive = (dir.path() / "C").make_preferred();
    fs::path fd = drive / "FD";

    explicit Fixture(const fs::path& program, bool eventFile = true) {
        fs::create_directories(fd);
        if (eventFile) fs::copy_file(kSourceDir / "samples/event.fd", fd / "EVENT.FD");
        fs::copy_file(program, fd / "tornavel.exe");
    }

    std::string Moved(const std::string& line) const {
        return docs::Moved(line, {{kShownFolder, fd.string()}}, '\\');
    }

    std::vector<std::string> Shown(const std::string& output) const {
        std::vector<std::string> lines = docs::Lines(output);
        for (std::string& line : lines) line = docs::Replaced(line, drive.string(), "C:");
        return lines;
    }

    // Runs the batch file `lines` (C:\FD put in) from C:\FD, with TZ naming
    // a zone, and gives what it printed, standard error with standard output.
    RunResult RunBatch(const std::vector<std::string>& lines, const std::string& name,
                       const std::vector<std::string>& env = {}) const {
        std::string batch;
        for (const std::string& line : lines) batch += Moved(line) + "\r\n";
        const fs::path file = fd / name;
        std::ofstream(file, std::ios::binary) << batch;
        RunOptions options;
        options.cwd = fd.string();
        options.env = env;
        options.env.push_back(kZoneNameTz);
        return RunCommandLine(kCmd, "cmd.exe /c " + file.string() + " 2>&1", options);
    }
};

TEST(WindowsReadme, EveryCommandPrintsWhatIsShown) {
    const std::vector<docs::Transcript> transcripts =
        docs::Transcripts(docs::IndentedBlocks(docs::ReadLines(kReadme.string())), "C:\\FD>");
    ASSERT_GE(transcripts.size(), 2u);
    ASSERT_EQ(SystemZone(), kSystemZone)
        << "the transcripts show the system zone of London: under Wine, run the test with "
           "TZ=Europe/London, as its CTest entry does";
    Fixture fixture(TORNAVEL_FIXED_CLOCK_EXE);
    bool dryRun = false;
    bool failure = false;
    bool zoneLine = false;
    for (const docs::Transcript& transcript : transcripts) {
        // The reader's prompt, in C:\FD, without TZ.
        std::vector<std::string> batch = {"@ECHO OFF", "SET TZ=", "CD /D " + fixture.fd.string()};
        for (const docs::Step& step : transcript.steps) {
            batch.push_back(step.command);
            batch.push_back(std::string("ECHO ") + kMarker);
            if (step.command.rfind("tornavel -n ", 0) == 0) dryRun = true;
            if (step.command == "ECHO %ERRORLEVEL%" && !step.shown.empty() && step.shown[0] != "0")
                failure = true;
            for (const std::string& line : step.shown) {
                EXPECT_FALSE(docs::ShowsABuildDate(line)) << step.line << ": " << line;
                if (line.rfind("dst is ", 0) == 0) zoneLine = true;
            }
        }
        RunResult r = fixture.RunBatch(batch, "TRANSCRIPT.BAT");
        std::string out = r.out;
        const std::vector<std::vector<std::string>> printed =
            docs::SplitAtMarkers(docs::Replaced(out, fixture.drive.string(), "C:"), kMarker);
        ASSERT_EQ(printed.size(), transcript.steps.size())
            << "windows-readme.txt:" << transcript.line << ": " << r.out;
        for (size_t i = 0; i < printed.size(); ++i) {
            EXPECT_TRUE(docs::Matches(transcript.steps[i].shown, printed[i]))
                << docs::Difference("windows-readme.txt", transcript.steps[i], printed[i]);
        }
    }
    EXPECT_TRUE(dryRun) << "no dry run shown";
    EXPECT_TRUE(failure) << "no failing run's ERRORLEVEL shown";
    EXPECT_TRUE(zoneLine) << "no run of dst with its zone line shown";
}

// The batch file of the README: the block that begins with @ECHO OFF.
std::vector<std::string> Batch() {
    for (const docs::Block& block : docs::IndentedBlocks(docs::ReadLines(kReadme.string())))
        if (!block.lines.empty() && block.lines[0] == "@ECHO OFF") return block.lines;
    return {};
}

// What the batch file says in its branch `label`: the text of the first ECHO
// after the label.
std::string BranchText(const std::vector<std::string>& batch, const std::string& label) {
    for (size_t i = 0; i < batch.size(); ++i) {
        if (batch[i] != ":" + label) continue;
        for (size_t j = i + 1; j < batch.size(); ++j)
            if (batch[j].rfind("ECHO ", 0) == 0) return batch[j].substr(5);
    }
    return {};
}

struct BatchCase {
    const char* name;
    bool stub;          // tornavel.exe is the stand-in that exits with `status`
    bool eventFile;     // C:\FD\EVENT.FD is there
    bool help;          // the program's line asks for the help screen
    uint32_t status;    // tornavel's exit status, and the batch file's
    const char* label;  // the branch it takes
};

void PrintTo(const BatchCase& c, std::ostream* out) {
    *out << c.name;
}

class BatchFile : public ::testing::TestWithParam<BatchCase> {};

// Each way a run can end takes the batch file to its own branch, and the
// batch file hands the status on (for the Task Scheduler's Last Result). A TZ
// that names a zone is set when it starts: unless the batch file clears it,
// dst fails on it (the help screen, 123).
TEST_P(BatchFile, TakesTheBranchOfTheExitStatus) {
    const BatchCase& c = GetParam();
    std::vector<std::string> batch = Batch();
    ASSERT_FALSE(batch.empty()) << "no batch file (a block beginning with @ECHO OFF)";
    const std::string expected = BranchText(batch, c.label);
    ASSERT_FALSE(expected.empty()) << "no ECHO after :" << c.label;

    Fixture fixture(c.stub ? TORNAVEL_EXIT_STUB_EXE : TORNAVEL_FIXED_CLOCK_EXE, c.eventFile);
    if (c.help) {
        const std::string program = std::string(kShownFolder) + "\\tornavel.exe ";
        bool asked = false;
        for (std::string& line : batch) {
            if (line.rfind(program, 0) != 0) continue;
            line = program + "-h " + line.substr(program.size());
            asked = true;
        }
        ASSERT_TRUE(asked) << "the batch file does not run " << program;
    }
    const std::vector<std::string> env = {"TORNAVEL_STUB_EXIT=" + std::to_string(c.status)};
    RunResult r = fixture.RunBatch(batch, "TORNAVEL.BAT", env);
    std::vector<std::string> said = fixture.Shown(r.out + r.err);
    while (!said.empty() && said.back().empty()) said.pop_back();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), expected) << r.out << r.err;
    if (c.status >= 0xC0000000u) {
        EXPECT_EQ(r.signal, static_cast<int>(c.status & 0xFF)) << "the status is not handed on";
    } else {
        EXPECT_EQ(r.exitCode, static_cast<int>(c.status)) << "the status is not handed on";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BatchFile,
    ::testing::Values(BatchCase{"EveryFileChanged", false, true, false, 0, "done"},
                      BatchCase{"AFileFailed", false, false, false, 1, "failed"},
                      BatchCase{"TheHelpScreen", false, true, true, 123, "usage"},
                      BatchCase{"OutOfMemory", true, true, false, 255, "fatal"},
                      BatchCase{"EndedByCtrlC", true, true, false, 0xC000013Au, "stopped"}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

// Run every hour, the batch file writes the event file at the first run
// after the shift changes and leaves it as it is, its modification time too,
// at the runs after that; the log names the system's zone (TZ cleared), the
// change, then the file kept.
TEST(WindowsReadme, TheBatchFileWritesTheFileOnlyWhenTheShiftChanges) {
    const std::vector<std::string> batch = Batch();
    ASSERT_FALSE(batch.empty()) << "no batch file (a block beginning with @ECHO OFF)";
    ASSERT_EQ(SystemZone(), kSystemZone)
        << "under Wine, run the test with TZ=Europe/London, as its CTest entry does";
    Fixture fixture(TORNAVEL_FIXED_CLOCK_EXE);
    const fs::path event = fixture.fd / "EVENT.FD";

    RunResult first = fixture.RunBatch(batch, "TORNAVEL.BAT");
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    // A day older, so that a write would show.
    const fs::file_time_type written = fs::last_write_time(event) - std::chrono::hours(24);
    fs::last_write_time(event, written);
    RunResult second = fixture.RunBatch(batch, "TORNAVEL.BAT");
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(fs::last_write_time(event), written) << "the second run wrote the file";

    std::ifstream in(fixture.fd / "TORNAVEL.LOG", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    for (const std::string& line : fixture.Shown(log))
        if (line.rfind("dst is ", 0) == 0 || line.find("@-event") != std::string::npos)
            lines.push_back(line);
    const std::string zone = "dst is 01:00: GMT Standard Time, UTC+01:00 now, UTC+00:00 standard";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         zone, "changing @-event from 06:00 to 01:00 in C:\\FD\\EVENT.FD", zone,
                         "keeping @-event at 01:00 in C:\\FD\\EVENT.FD"}))
        << log;
}

}  // namespace
