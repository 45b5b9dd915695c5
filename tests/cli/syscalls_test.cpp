// System calls per event file of the built program, counted with strace: a
// file costs at most 7 calls (open, lock, read, seek, write, close and at
// most one more), whether the run has 10 files or 110. POSIX only: the file
// builds to nothing on Windows.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define TORNAVEL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORNAVEL_TEST_SANITIZED 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

// The first executable `name` on PATH, or empty.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        fs::path candidate = fs::path(dir) / name;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) &&
            (fs::status(candidate, ec).permissions() & fs::perms::owner_exec) != fs::perms::none)
            return candidate.string();
    }
    return {};
}

// The "calls" column of the total line of `strace -c`, or -1.
long TotalCalls(const std::string& summary) {
    std::istringstream lines(summary);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() >= 5 && w.back() == "total") return std::strtol(w[3].c_str(), nullptr, 10);
    }
    return -1;
}

const std::string kHeader("\x40\x80\x2A\x06\x00\x00\x01", 7);

class SyscallsPerFile : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef TORNAVEL_TEST_SANITIZED
        GTEST_SKIP() << "the sanitizer run-time makes system calls of its own";
#endif
        strace_ = FindOnPath("strace");
        if (strace_.empty()) GTEST_SKIP() << "strace is not installed";
        RunResult probe = RunProgram({strace_, "-f", "-o", "/dev/null", "true"});
        if (probe.exitCode != 0) GTEST_SKIP() << "strace cannot trace here (ptrace not permitted?)";
    }

    // System calls of one run of the program on `count` fresh event files.
    long CallsFor(int count) {
        TempDir dir;
        std::vector<std::string> argv = {strace_,       "-f", "-c",   "-o", dir.File("strace.out"),
                                         TornavelExe(), "-q", "22:30"};
        const std::string body = kHeader + std::string(313, '\x11');
        for (int i = 0; i < count; ++i) {
            std::string name = "e" + std::to_string(i) + ".fd";
            dir.Write(name, body);
            argv.push_back(name);
        }
        RunOptions options;
        options.cwd = dir.path().string();
        RunResult run = RunProgram(argv, options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(dir.Read("e0.fd").substr(0, 7), std::string("\x40\x80\x2A\x16\x1E\x00\x01", 7));
        return TotalCalls(dir.Read("strace.out"));
    }

    std::string strace_;
};

TEST_F(SyscallsPerFile, AtMostSevenPerFile) {
    long few = CallsFor(10);
    long many = CallsFor(110);
    ASSERT_GT(few, 0);
    ASSERT_GT(many, few);
    double perFile = static_cast<double>(many - few) / 100.0;
    EXPECT_LE(perFile, 7.0) << few << " calls for 10 files, " << many << " for 110";
}

}  // namespace

#endif  // !_WIN32
