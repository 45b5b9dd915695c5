// System calls per event file of the built program, counted with strace: a
// file costs at most 7 calls (open, the test for other programs' record
// locks, the sharing lock, read, seek, write, close), whether the run has 10
// files or 110; a run of the superuser makes one more, the test for a file
// without write permission, which the system would let it write. Built for
// POSIX only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"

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
        if (kAddressSanitizer)
            GTEST_SKIP() << "the sanitizer run-time makes system calls of its own";
        strace_ = FindOnPath("strace");
        if (strace_.empty()) GTEST_SKIP() << "strace is not installed";
        RunResult probe = RunProgram({strace_, "-f", "-o", "/dev/null", "true"});
        if (probe.exitCode != 0) GTEST_SKIP() << "strace cannot trace here (ptrace not permitted?)";
    }

    // System calls of one run of the program on `count` fresh event files;
    // `unprivileged`: the program runs as user 65534, started through
    // setpriv (whose own calls are the same for every count).
    long CallsFor(int count, bool unprivileged) {
        TempDir dir;
        std::vector<std::string> argv = {strace_, "-f", "-c", "-o", dir.File("strace.out")};
        if (unprivileged && geteuid() == 0) {
            fs::permissions(dir.path(), fs::perms::all);
            argv.insert(argv.end(),
                        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        }
        argv.insert(argv.end(), {TornavelExe(), "-q", "22:30"});
        const std::string body = kHeader + std::string(313, '\x11');
        for (int i = 0; i < count; ++i) {
            std::string name = "e" + std::to_string(i) + ".fd";
            dir.Write(name, body);
            fs::permissions(dir.File(name), fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::others_read | fs::perms::others_write);
            argv.push_back(name);
        }
        RunOptions options;
        options.cwd = dir.path().string();
        RunResult run = RunProgram(argv, options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(dir.Read("e0.fd").substr(0, 7), std::string("\x40\x80\x2A\x16\x1E\x00\x01", 7));
        return TotalCalls(dir.Read("strace.out"));
    }

    // The calls that 100 more files add, per file.
    double PerFile(bool unprivileged) {
        long few = CallsFor(10, unprivileged);
        long many = CallsFor(110, unprivileged);
        EXPECT_GT(few, 0);
        EXPECT_GT(many, few) << few << " calls for 10 files, " << many << " for 110";
        return static_cast<double>(many - few) / 100.0;
    }

    std::string strace_;
};

TEST_F(SyscallsPerFile, AtMostSevenPerFile) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "running as root without setpriv: no unprivileged user to count for";
    EXPECT_LE(PerFile(true), 7.0);
}

TEST_F(SyscallsPerFile, OneMoreForTheSuperuser) {
    if (geteuid() != 0) GTEST_SKIP() << "counts a run of the superuser; this test runs as a user";
    EXPECT_LE(PerFile(false), 8.0);
}

}  // namespace
