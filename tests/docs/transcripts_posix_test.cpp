// The transcripts of the README and of the manual page, run: each command
// after a "$ " is run by the shell, with the program under test first on
// PATH, and what it prints is compared with the lines the document shows
// under it. The program is the test build whose clock stands still
// (fixed_clock.cpp), so that the log's header shows the same time on every
// run; TZ is Europe/Berlin. The paths the documents show (/tmp/fd, /fd,
// /var/log/tornavel, /usr/share/doc/tornavel) are put under a folder of the
// test's own, and taken off again in what the commands print. The
// transcripts of one document run one after the other in the same folders,
// as a reader follows them, from a folder that holds the source tree's
// sample, samples/event.fd. A test run by root runs them as another user
// too, as most readers are: the superuser's rules for a log must not change
// what the documents show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "docs/doc_examples.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir(TORNAVEL_SOURCE_DIR);
const fs::path kFixedClockProgram(TORNAVEL_FIXED_CLOCK_EXE);
const char* const kShownFolders[] = {"/tmp/fd", "/fd", "/var/log/tornavel",
                                     "/usr/share/doc/tornavel"};
const char kMarker[] = "@@ end of a transcript step @@";
const char kSetpriv[] = "/usr/bin/setpriv";
constexpr uid_t kAnotherUser = 65534;  // nobody

// A shell word in single quotes.
std::string ShellQuoted(const std::string& text) {
    return "'" + docs::Replaced(text, "'", "'\\''") + "'";
}

// The folders a reader of the documents has: a FrontDoor folder /fd with an
// event file whose "@" event starts at 06:00, the log folder that the
// documents make, the package's copy of the sample, and a source folder.
struct Fixture {
    TempDir dir;
    fs::path root = dir.path() / "root";
    fs::path source = dir.path() / "source";

    // The folders are the test's own user's, or with `anotherUser`
    // kAnotherUser's, who then runs the commands.
    explicit Fixture(bool anotherUser) {
        const fs::path sample = kSourceDir / "samples/event.fd";
        fs::create_directories(root / "fd");
        fs::create_directories(root / "var/log/tornavel");
        fs::create_directories(root / "usr/share/doc/tornavel/examples");
        fs::create_directories(source / "samples");
        fs::copy_file(sample, root / "fd/event.fd");
        fs::copy_file(sample, root / "usr/share/doc/tornavel/examples/event.fd");
        fs::copy_file(sample, source / "samples/event.fd");
        if (!anotherUser) return;
        runAs = {kSetpriv, "--reuid=" + std::to_string(kAnotherUser),
                 "--regid=" + std::to_string(kAnotherUser), "--clear-groups"};
        EXPECT_EQ(::chown(dir.path().c_str(), kAnotherUser, kAnotherUser), 0);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path()))
            EXPECT_EQ(::chown(entry.path().c_str(), kAnotherUser, kAnotherUser), 0);
    }

    std::vector<std::string> runAs;  // what the shell runs under
};

// Runs the steps of one transcript in one shell and gives what each printed,
// standard error with standard output as a terminal shows them.
std::vector<std::vector<std::string>> RunSteps(const Fixture& fixture,
                                               const docs::Transcript& transcript) {
    std::vector<docs::Move> moves;
    for (const char* folder : kShownFolders)
        moves.push_back({folder, fixture.root.string() + folder});
    std::string script = "exec 2>&1\n";
    script += "export TZ=Europe/Berlin LC_ALL=C PATH=" +
              ShellQuoted(kFixedClockProgram.parent_path().string()) + ":/usr/bin:/bin\n";
    script += "unset TORNAVEL_FIXED_TIME\n";
    script += "cd " + ShellQuoted(fixture.source.string()) + " || exit 99\n";
    for (const docs::Step& step : transcript.steps) {
        script += docs::Moved(step.command, moves, '/') + "\n";
        script +=
            "__status=$?; printf '\\n%s\\n' '" + std::string(kMarker) + "'; (exit $__status)\n";
    }
    const std::string file = fixture.dir.Write("transcript.sh", script);
    std::vector<std::string> argv = fixture.runAs;
    argv.insert(argv.end(), {"/bin/sh", file});
    RunResult r = RunProgram(argv);
    std::vector<std::vector<std::string>> printed = docs::SplitAtMarkers(r.out, kMarker);
    for (auto& lines : printed)
        for (auto& line : lines) line = docs::Replaced(line, fixture.root.string(), "");
    return printed;
}

struct Document {
    const char* name;
    bool manualPage;
    // What the document's transcripts show beyond a dry run, a run and a
    // failure: the beginnings of lines that some step prints.
    std::vector<std::string> shows;
};

void PrintTo(const Document& document, std::ostream* out) {
    *out << document.name;
}

class Transcripts : public ::testing::TestWithParam<Document> {
  protected:
    std::vector<docs::Transcript> Read() {
        const std::vector<std::string> lines =
            docs::ReadLines((kSourceDir / GetParam().name).string());
        EXPECT_FALSE(lines.empty()) << GetParam().name;
        if (!GetParam().manualPage) return docs::Transcripts(docs::IndentedBlocks(lines), "$ ");
        std::vector<std::string> errors;
        std::vector<docs::Block> blocks = docs::ManExampleBlocks(lines, &errors);
        for (const std::string& error : errors) ADD_FAILURE() << GetParam().name << ": " << error;
        return docs::Transcripts(blocks, "$ ");
    }

    // Runs every transcript in the folders of one fixture and compares.
    void RunAndCompare(bool anotherUser) {
        ASSERT_TRUE(fs::exists(kFixedClockProgram)) << kFixedClockProgram;
        const std::vector<docs::Transcript> transcripts = Read();
        Fixture fixture(anotherUser);
        for (const docs::Transcript& transcript : transcripts) {
            const std::vector<std::vector<std::string>> printed = RunSteps(fixture, transcript);
            ASSERT_EQ(printed.size(), transcript.steps.size())
                << GetParam().name << ":" << transcript.line << ": the shell stopped early";
            for (size_t i = 0; i < printed.size(); ++i) {
                const docs::Step& step = transcript.steps[i];
                EXPECT_TRUE(docs::Matches(step.shown, printed[i]))
                    << docs::Difference(GetParam().name, step, printed[i]);
            }
        }
    }
};

TEST_P(Transcripts, EveryCommandPrintsWhatIsShown) {
    RunAndCompare(false);
}

// The same as another user than root, in folders of that user's.
TEST_P(Transcripts, EveryCommandPrintsWhatIsShownToAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "not the superuser: the test's own run is another user's already";
    if (::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << kSetpriv << " is missing";
    RunAndCompare(true);
}

// What a newcomer needs to see: a dry run, a run, a run that fails with its
// exit status; and no line that only one build prints.
TEST_P(Transcripts, ShowADryRunARunAndAFailureWithoutABuildDate) {
    bool dryRun = false;
    bool run = false;
    bool failure = false;
    for (const docs::Transcript& transcript : Read()) {
        for (const docs::Step& step : transcript.steps) {
            const bool program = step.command.rfind("tornavel ", 0) == 0;
            if (program && step.command.find(" -n ") != std::string::npos) dryRun = true;
            if (program && step.command.find(" -n ") == std::string::npos) run = true;
            if (step.command == "echo $?" && !step.shown.empty() && step.shown[0] != "0")
                failure = true;
            for (const std::string& line : step.shown)
                EXPECT_FALSE(docs::ShowsABuildDate(line))
                    << GetParam().name << ":" << step.line << ": " << line;
        }
    }
    EXPECT_TRUE(dryRun) << GetParam().name << " shows no dry run";
    EXPECT_TRUE(run) << GetParam().name << " shows no run";
    EXPECT_TRUE(failure) << GetParam().name << " shows no failing run's exit status";
}

// What dst does: the zone line; in the README also -u's lines and a zone
// that cannot be read.
TEST_P(Transcripts, ShowWhatTheValueDstDoes) {
    const std::vector<docs::Transcript> transcripts = Read();
    for (const std::string& beginning : GetParam().shows) {
        bool shown = false;
        for (const docs::Transcript& transcript : transcripts)
            for (const docs::Step& step : transcript.steps)
                for (const std::string& line : step.shown)
                    shown = shown || line.rfind(beginning, 0) == 0;
        EXPECT_TRUE(shown) << GetParam().name << " shows no line \"" << beginning << "...\"";
    }
}

const Document kReadme = {"README.md",
                          false,
                          {"dst is ", "keeping @-event at ", "would keep @-event at ",
                           "Error: can't read the local time zone for start time argument: "}};
const Document kManualPage = {"docs/tornavel.1", true, {"dst is "}};

INSTANTIATE_TEST_SUITE_P(Documents, Transcripts, ::testing::Values(kReadme, kManualPage),
                         [](const ::testing::TestParamInfo<Document>& info) {
                             return std::string(info.param.manualPage ? "ManualPage" : "Readme");
                         });

}  // namespace
