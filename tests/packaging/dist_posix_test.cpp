// The release tarball of the dist target, made from a clone of this
// repository: it holds the tracked files of the commit and nothing else, a
// work tree with uncommitted changes is refused, and the unpacked tarball
// builds and installs with the README's quick-start commands (and, being no
// git checkout, cannot make a tarball of its own). These tests configure and
// build trees of their own; they carry the CTest label "long".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "packaging/packaging_util.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using packaging::BuildDir;
using packaging::CacheValue;
using packaging::FilesBelow;
using packaging::FindOnPath;
using packaging::Said;
using packaging::SplitLines;

const fs::path kSourceDir(TORNAVEL_SOURCE_DIR);

// Text for the failure messages. GoogleTest evaluates what is streamed into a check only when that
// check fails, so passing runs never build it.
std::string Output(const RunResult& r) {
    return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// Splits at white space, runs of it counting as one, and gives no words for an empty text. There
// is no quoting: "-DA=1 -DB=2" becomes two arguments, and an option whose value holds a space
// would be cut in two.
std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::stringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// GoogleTest builds a new fixture for each test, so each one clones and configures afresh and may
// change its clone freely. What is slow here is paid once per test.
class Dist : public ::testing::Test {
  protected:
    void SetUp() override {
        git = FindOnPath("git");
        tar = FindOnPath("tar");
        if (git.empty() || tar.empty()) GTEST_SKIP() << "git or tar is missing";
        // Git also answers from a folder inside some other repository, so the root it prints has
        // to be the source directory itself. Both paths are made canonical because either may go
        // through a symbolic link. The output is looked at only after exit code 0, so at(0) has a
        // line to take.
        RunResult top =
            RunProgram({git, "-C", kSourceDir.string(), "rev-parse", "--show-toplevel"});
        if (top.exitCode != 0 ||
            fs::canonical(SplitLines(top.out).at(0)) != fs::canonical(kSourceDir))
            GTEST_SKIP() << kSourceDir << " is not a git checkout: there is nothing to clone";
        const fs::path build = BuildDir();
        ASSERT_FALSE(build.empty()) << "no CMakeCache.txt above " << TornavelExe();
        // The clone is configured with the same CMake as the build under test, and the version
        // comes from that build's cache. The name made of it is both the tarball's stem and the
        // single folder inside it.
        cmake = CacheValue(build, "CMAKE_COMMAND");
        version = CacheValue(build, "CMAKE_PROJECT_VERSION");
        name = "tornavel-" + version;

        // The clone holds an untracked file and a configured build folder.
        clone = dir.path() / "clone";
        // A clone carries commits only: edits not yet committed in the source directory, even to
        // the build files, play no part in these tests.
        RunResult cloned =
            RunProgram({git, "clone", "--quiet", kSourceDir.string(), clone.string()});
        ASSERT_EQ(cloned.exitCode, 0) << Output(cloned);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything else runs.
        std::ofstream(clone / "notes.txt") << "not for the tarball\n";
        cloneBuild = clone / "build-release";
        RunResult configured = RunProgram({cmake, "-S", clone.string(), "-B", cloneBuild.string(),
                                           "-G", "Ninja", "-DBUILD_TESTING=OFF"},
                                          Long());
        ASSERT_EQ(configured.exitCode, 0) << Output(configured);
        // Only the path where dist is expected to put the tarball; nothing exists there until a
        // test makes it.
        tarball = cloneBuild / (name + ".tar.gz");
    }

    // The limit holds for each program run with it, not for a whole test.
    static RunOptions Long() {
        RunOptions options;
        options.timeoutSeconds = 240;
        return options;
    }

    // Hands the result back unchecked, because some callers expect dist to fail. The build folder
    // is a parameter so that the unpacked tree can be tried as well as the clone.
    RunResult MakeDist(const fs::path& build) {
        return RunProgram({cmake, "--build", build.string(), "--target", "dist"}, Long());
    }

    // Runs git in the clone and returns its output by line. A failure is recorded but does not
    // stop the caller, since GoogleTest's ASSERT macros work only in functions returning void.
    std::vector<std::string> Git(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {git, "-C", clone.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r = RunProgram(argv);
        EXPECT_EQ(r.exitCode, 0) << Output(r);
        return SplitLines(r.out);
    }

    TempDir dir;
    std::string git, tar, cmake, version, name;
    fs::path clone, cloneBuild, tarball;
};

TEST_F(Dist, PacksTheTrackedFilesOfTheCommitAndNothingElse) {
    RunResult made = MakeDist(cloneBuild);
    ASSERT_EQ(made.exitCode, 0) << Output(made);
    ASSERT_TRUE(fs::exists(tarball)) << Output(made);
    EXPECT_FALSE(fs::exists(tarball.string() + ".part"));

    RunResult listed = RunProgram({tar, "-tzf", tarball.string()});
    ASSERT_EQ(listed.exitCode, 0) << Output(listed);
    std::vector<std::string> files;
    for (const auto& entry : SplitLines(listed.out)) {
        // With the name "tornavel-1.2", the entry "tornavel-1.2/README.md" passes and is cut at 13
        // to "README.md". Stopping at a wrong prefix also keeps the cut below within the entry.
        ASSERT_EQ(entry.rfind(name + "/", 0), 0u) << entry;
        // tar lists folders with a trailing slash; git tracks no folders, so they are left out of
        // the comparison.
        if (entry.back() != '/') files.push_back(entry.substr(name.size() + 1));
    }
    std::sort(files.begin(), files.end());
    // Nothing is staged in the fresh clone, so the index that ls-files reads equals the commit.
    std::vector<std::string> tracked = Git({"ls-files"});
    std::sort(tracked.begin(), tracked.end());
    EXPECT_EQ(files, tracked);
    for (const auto& file : files) {
        EXPECT_NE(file, "notes.txt");
        EXPECT_NE(file.rfind("build-release/", 0), 0u) << file;
    }
    // Two empty lists would compare equal; a file known to be tracked rules that out.
    EXPECT_NE(std::find(files.begin(), files.end(), "CMakeLists.txt"), files.end());
}

// BUILD_TESTING is the switch of the test suite: on, the test programs and
// CTest's `test` target are there and GoogleTest is required; off, neither
// is there and GoogleTest is not looked for.
TEST_F(Dist, BuildTestingSwitchesTheTestSuite) {
    struct Row {
        const char* options;
        bool configures;
        bool tests;
    };
    const std::vector<Row> rows = {
        {"-DBUILD_TESTING=ON", true, true},
        {"-DBUILD_TESTING=OFF", true, false},
        {"-DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", true, false},
        {"-DBUILD_TESTING=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", false, false},
    };
    // A build folder for each row, build1 to build4: CMake's cache keeps options, so a shared
    // folder would carry the disabled GTest into the next row.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        const fs::path build = dir.path() / ("build" + std::to_string(++n));
        std::vector<std::string> argv = {cmake,          "-S", clone.string(), "-B",
                                         build.string(), "-G", "Ninja"};
        for (const auto& option : SplitWords(row.options)) argv.push_back(option);
        RunResult configured = RunProgram(argv, Long());
        EXPECT_EQ(configured.exitCode == 0, row.configures) << Output(configured);
        // A failed configure leaves no targets to list, so the last row's value of tests is not
        // used.
        if (!row.configures) continue;
        RunResult targets = RunProgram({cmake, "--build", build.string(), "--target", "help"});
        ASSERT_EQ(targets.exitCode, 0) << Output(targets);
        const std::vector<std::string> lines = SplitLines(targets.out);
        for (const char* target :
             {"test: phony", "tornavel_tests: phony", "tornavel_cli_tests: phony"})
            EXPECT_EQ(std::find(lines.begin(), lines.end(), target) != lines.end(), row.tests)
                << target << "\n"
                << targets.out;
    }
}

// Each row leaves tracked files changed in another way; none of them is
// packed.
TEST_F(Dist, RefusesAWorkTreeWithUncommittedChanges) {
    struct Row {
        const char* what;
        std::vector<std::vector<std::string>> steps;  // git commands, after a change to README.md
        bool change;
    };
    const std::vector<Row> rows = {
        {"a changed file", {}, true},
        {"a staged change", {{"add", "README.md"}}, true},
        {"a removed file", {{"rm", "--quiet", "LICENSE"}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Puts the index and the tracked files back to the commit, so that changes do not add up
        // from row to row: the staged README.md and the removed LICENSE are both undone. Untracked
        // files, the configured build folder among them, stay.
        Git({"reset", "--quiet", "--hard"});
        // Comes before the steps, since "add" can stage only a change already on disk.
        if (row.change) std::ofstream(clone / "README.md", std::ios::app) << "more\n";
        for (const auto& step : row.steps) Git(step);
        RunResult made = MakeDist(cloneBuild);
        EXPECT_NE(made.exitCode, 0) << Output(made);
        EXPECT_NE(Said(made).find("the work tree has uncommitted changes"), std::string::npos)
            << Output(made);
        // No earlier step of this test makes a tarball, so one found here would come from a run
        // that should have refused.
        EXPECT_FALSE(fs::exists(tarball));
        EXPECT_FALSE(fs::exists(tarball.string() + ".part"));
    }
}

// The quick start on the unpacked tarball: the program alone (no test
// program, no GoogleTest needed), a run on the sample, the plain install
// into a DESTDIR with CMAKE_INSTALL_DOCDIR honoured, its systemd units
// verified with the program in place; and no dist of its own.
TEST_F(Dist, TheTarballBuildsWithTheQuickStart) {
    RunResult made = MakeDist(cloneBuild);
    ASSERT_EQ(made.exitCode, 0) << Output(made);
    const fs::path unpacked = dir.path() / "unpacked";
    fs::create_directories(unpacked);
    RunResult untar = RunProgram({tar, "-xzf", tarball.string(), "-C", unpacked.string()});
    ASSERT_EQ(untar.exitCode, 0) << Output(untar);
    const fs::path tree = unpacked / name;
    const fs::path build = tree / "build-release";

    RunOptions inTree = Long();
    inTree.cwd = tree.string();
    // GTest is disabled to show it is not needed: were it required, this configure would fail, as
    // in the last row of the test suite switch above.
    RunResult configured = RunProgram(
        {cmake, "-S", ".", "-B", "build-release", "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DBUILD_TESTING=OFF", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"},
        inTree);
    ASSERT_EQ(configured.exitCode, 0) << Output(configured);
    RunResult built = RunProgram({cmake, "--build", "build-release"}, inTree);
    ASSERT_EQ(built.exitCode, 0) << Output(built);
    EXPECT_TRUE(fs::exists(build / "tornavel"));
    for (const char* test : {"tests/tornavel_tests", "tests/tornavel_cli_tests"})
        EXPECT_FALSE(fs::exists(build / test)) << test;

    // The run gets a copy, so the tree's own sample, installed further down, stays as it was
    // unpacked.
    fs::copy_file(tree / "samples/event.fd", dir.path() / "event.fd");
    RunResult ran =
        RunProgram({(build / "tornavel").string(), "7:30", (dir.path() / "event.fd").string()});
    EXPECT_EQ(ran.exitCode, 0) << Output(ran);

    RunResult own = MakeDist(build);
    EXPECT_NE(own.exitCode, 0) << Output(own);
    EXPECT_NE(Said(own).find("is not a git checkout"), std::string::npos) << Output(own);
    EXPECT_FALSE(fs::exists(build / (name + ".tar.gz")));

    // Configures the same folder again: the cache keeps the generator and the options given
    // before, and only the documents' folder is new. Being relative, it is taken below the install
    // prefix.
    RunResult redone = RunProgram(
        {cmake, "-S", ".", "-B", "build-release", "-DCMAKE_INSTALL_DOCDIR=share/doc/" + name},
        inTree);
    ASSERT_EQ(redone.exitCode, 0) << Output(redone);
    const fs::path root = dir.path() / "root";
    RunOptions destdir = inTree;
    // CMake puts DESTDIR in front of the absolute install paths: /usr/local/bin lands in
    // root/usr/local/bin, and the system's own folders are not touched.
    destdir.env = {"DESTDIR=" + root.string()};
    RunResult installed = RunProgram({cmake, "--install", "build-release", "--strip"}, destdir);
    ASSERT_EQ(installed.exitCode, 0) << Output(installed);
    const std::string doc = "usr/local/share/doc/" + name;
    // Compared element by element, so order counts: a new file goes in at its place by byte value,
    // capitals before small letters, as CHANGELOG.md stands before examples.
    const std::vector<std::string> expected = {
        "usr/local/bin/tornavel",
        doc + "/CHANGELOG.md",
        doc + "/LICENSE",
        doc + "/README.md",
        doc + "/examples/event.fd",
        doc + "/examples/tornavel.logrotate",
        doc + "/examples/tornavel.service",
        doc + "/examples/tornavel.timer",
        "usr/local/share/man/man1/tornavel.1.gz",
    };
    EXPECT_EQ(FilesBelow(root), expected);

    // Stands last so that a machine without the tool still checks all of the above. A check that
    // failed earlier keeps the test failed in spite of the skip.
    if (FindOnPath("systemd-analyze").empty())
        GTEST_SKIP() << "systemd-analyze is missing (package systemd): the units were not verified";
    RunResult verified = packaging::VerifyUnits(root, root / doc / "examples");
    EXPECT_EQ(verified.exitCode, 0) << Output(verified);
    EXPECT_EQ(verified.err, "");
}

}  // namespace
