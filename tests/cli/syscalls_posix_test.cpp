// System calls per event file of the built program, counted with strace. A
// file costs at most 7 calls (open, the test for other programs' record
// locks, the sharing lock, read, seek, write, close): on its handle from the
// open to the close, for one more file in a run (its change message
// included), and per file whether the run has 10 files or 110. A run of the
// superuser makes one more, the test for a file without write permission,
// which the system would let it write. Built for POSIX only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "support/run_program.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const char kStrace[] = "/usr/bin/strace";
const char kSetpriv[] = "/usr/bin/setpriv";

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

// An event file that user 65534 may write too.
void WriteEventFile(const TempDir& dir, const std::string& name,
                    const std::string& bytes = cli::EventBytes(6, 0)) {
    dir.Write(name, bytes);
    fs::permissions(dir.File(name), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::others_read | fs::perms::others_write);
}

// One budget: whose run it is, the calls on the event file's handle, the
// calls that one more file adds to a run (its change message included), and
// the calls per file that 100 more files add.
struct Budget {
    const char* name;
    bool superuser;
    size_t onFile;
    long perFurtherFile;
    double perFileOfMany;
};

void PrintTo(const Budget& budget, std::ostream* os) {
    *os << budget.name << ": " << budget.onFile << " on the file, " << budget.perFurtherFile
        << " per further file, " << budget.perFileOfMany << " per file of many";
}

const Budget kBudgets[] = {
    {"User", false, 7u, 8, 7.0},
    // The superuser also asks whether the file has a write permission bit,
    // which the system does not ask for it.
    {"Superuser", true, 8u, 9, 8.0},
};

class SystemCalls : public cli::InTempDir, public ::testing::WithParamInterface<Budget> {
  protected:
    void SetUp() override {
        if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
        const RunResult probe = RunProgram({kStrace, "-f", "-o", "/dev/null", "true"});
        if (probe.exitCode != 0) GTEST_SKIP() << "strace cannot trace here (ptrace not permitted?)";
        if (GetParam().superuser) {
            if (geteuid() != 0)
                GTEST_SKIP() << "counts a run of the superuser; this test runs as a user";
        } else {
            const std::string why = cli::NoUnprivilegedUser();
            if (!why.empty()) GTEST_SKIP() << why;
        }
        fs::permissions(dir.path(), fs::perms::all);
    }

    // A user's run when the tests run as root: the program started by
    // setpriv as user 65534 (setpriv's own calls are the same for every run).
    void AddSetpriv(std::vector<std::string>& argv) const {
        if (!GetParam().superuser && geteuid() == 0)
            argv.insert(argv.end(), {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    }

    // The trace of one run, one system call a line; `tz`, when given, is
    // the run's TZ.
    std::vector<std::string> Trace(const std::vector<std::string>& args,
                                   const std::string& tz = "") {
        const std::string out = Path("trace.txt");
        // A sanitizer build's leak check cannot run under ptrace.
        std::vector<std::string> argv{"-o", out, "-E", "ASAN_OPTIONS=detect_leaks=0"};
        if (!tz.empty()) argv.insert(argv.end(), {"-E", "TZ=" + tz});
        AddSetpriv(argv);
        argv.push_back(TornavelExe());
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = cli::Tornavel(argv, Cwd(), kStrace);
        if (r.exitCode != 0) ADD_FAILURE() << "strace run failed: " << r.rawErr;
        std::ifstream f(out);
        std::vector<std::string> lines;
        for (std::string line; std::getline(f, line);) lines.push_back(line);
        fs::remove(out);
        return lines;
    }

    // The calls on the event file's handle, from its open to its close. A
    // plain relative name is opened as written.
    std::vector<std::string> CallsOnFile(const std::vector<std::string>& trace,
                                         const std::string& name) {
        const std::regex opened("^open(at)?\\(.*\"" + RegexLiteral(name) + "\".*\\) = (\\d+)$");
        std::string fd;
        std::vector<std::string> calls;
        for (const auto& line : trace) {
            std::smatch m;
            if (fd.empty() && std::regex_match(line, m, opened)) {
                fd = m[2];
                calls.push_back(line);
                continue;
            }
            if (fd.empty()) continue;
            if (line.find("(" + fd + ",") != std::string::npos ||
                line.find("(" + fd + ")") != std::string::npos)
                calls.push_back(line);
            if (line.rfind("close(" + fd + ")", 0) == 0) break;
        }
        EXPECT_FALSE(fd.empty()) << "no open of the event file in the trace";
        return calls;
    }

    // The calls of a run from the open of its first event file `name` on:
    // what comes before is the same for every run, and in a sanitizer build
    // holds the sanitizer's own start, whose reads of the memory map vary.
    long CallsFromOpen(const std::vector<std::string>& trace, const std::string& name) {
        const std::regex opened("^open(at)?\\(.*\"" + RegexLiteral(name) + "\".*");
        for (size_t i = 0; i < trace.size(); ++i) {
            if (std::regex_match(trace[i], opened)) return static_cast<long>(trace.size() - i);
        }
        ADD_FAILURE() << "no open of " << name << " in the trace";
        return 0;
    }

    // The calls of one run on `count` fresh event files, as `strace -c`
    // totals them.
    long TotalFor(int count) {
        TempDir run;
        fs::permissions(run.path(), fs::perms::all);
        std::vector<std::string> argv = {kStrace, "-f", "-c", "-o", run.File("strace.out")};
        AddSetpriv(argv);
        argv.insert(argv.end(), {TornavelExe(), "-q", "22:30"});
        const std::string body = kHeader + std::string(313, '\x11');
        for (int i = 0; i < count; ++i) {
            const std::string name = "e" + std::to_string(i) + ".fd";
            WriteEventFile(run, name, body);
            argv.push_back(name);
        }
        RunOptions options;
        options.cwd = run.path().string();
        const RunResult r = RunProgram(argv, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(run.Read("e0.fd").substr(0, 7), std::string("\x40\x80\x2A\x16\x1E\x00\x01", 7));
        return TotalCalls(run.Read("strace.out"));
    }
};

TEST_P(SystemCalls, PerEventFileStayWithinTheBudget) {
    const Budget& budget = GetParam();
    WriteEventFile(dir, "a.fd");
    WriteEventFile(dir, "b.fd");

    // The calls on the event file's handle.
    const auto one = Trace({"7:30", "a.fd"});
    if (HasFailure() || one.empty()) GTEST_SKIP() << "strace cannot trace here";
    const auto calls = CallsOnFile(one, "a.fd");
    std::ostringstream list;
    for (const auto& c : calls) list << "  " << c << "\n";
    EXPECT_LE(calls.size(), budget.onFile) << list.str();
    std::cout << "system calls on the event file: " << calls.size() << "\n" << list.str();
    RecordProperty("calls_on_event_file", static_cast<int>(calls.size()));

    // What one more file adds to a run, its change message included.
    const auto two = Trace({"7:30", "a.fd", "b.fd"});
    const long further = CallsFromOpen(two, "a.fd") - CallsFromOpen(one, "a.fd");
    std::cout << "system calls per further event file: " << further << "\n";
    RecordProperty("calls_per_further_file", static_cast<int>(further));
    EXPECT_LE(further, budget.perFurtherFile);

    // What 100 more files add, per file, in a quiet run. The sanitizer's
    // run-time makes system calls of its own, which the totals would count.
    if (kAddressSanitizer) return;
    const long few = TotalFor(10);
    const long many = TotalFor(110);
    EXPECT_GT(few, 0);
    EXPECT_GT(many, few) << few << " calls for 10 files, " << many << " for 110";
    const double perFile = static_cast<double>(many - few) / 100.0;
    std::cout << "system calls per file of 100 more: " << perFile << "\n";
    EXPECT_LE(perFile, budget.perFileOfMany);
}

// A zone word reads the zone once, at start-up: from the open of the first
// event file on, a run with dst makes no more calls than a run with a time
// of day (its zone line comes before that open), and one more file adds as
// much.
TEST_P(SystemCalls, AZoneWordReadsTheZoneAtStartUpOnly) {
    const Budget& budget = GetParam();
    WriteEventFile(dir, "a.fd");
    WriteEventFile(dir, "b.fd");
    const std::string tz = fs::exists("/usr/share/zoneinfo/Europe/Berlin")
                               ? "Europe/Berlin"
                               : "CET-1CEST,M3.5.0,M10.5.0/3";
    const auto one = Trace({"dst", "a.fd"}, tz);
    if (HasFailure() || one.empty()) GTEST_SKIP() << "strace cannot trace here";
    EXPECT_LE(CallsOnFile(one, "a.fd").size(), budget.onFile);
    const auto timeOfDay = Trace({"7:30", "a.fd"}, tz);
    // No more (in a sanitizer build, whose run-time maps memory of its own
    // when it needs it, possibly fewer).
    EXPECT_LE(CallsFromOpen(one, "a.fd"), CallsFromOpen(timeOfDay, "a.fd"));
    const auto two = Trace({"dst", "a.fd", "b.fd"}, tz);
    const long further = CallsFromOpen(two, "a.fd") - CallsFromOpen(one, "a.fd");
    EXPECT_LE(further, budget.perFurtherFile);
}

INSTANTIATE_TEST_SUITE_P(Budgets, SystemCalls, ::testing::ValuesIn(kBudgets),
                         [](const ::testing::TestParamInfo<Budget>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
