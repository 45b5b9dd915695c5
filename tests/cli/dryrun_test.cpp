// The dry run (-n) end to end: every file checked and reported as a real run
// would, nothing written, exit codes by the stage reached.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_util.h"

namespace fs = std::filesystem;

namespace {

using cli::EndsWork;
using cli::EventBytes;
using cli::Quote;
using cli::Tornavel;

std::string WouldChange(const std::string& from, const std::string& to, const std::string& path) {
    return "would change @-event from " + from + " to " + to + " in " + path + "\n";
}

class DryRun : public cli::InTempDir {
  protected:
    // What a write would change besides the bytes: the modification time
    // and, on POSIX, the status-change time (both to the nanosecond).
    struct Times {
        fs::file_time_type mtime;
        int64_t ctimeNs = 0;
        bool operator==(const Times& o) const { return mtime == o.mtime && ctimeNs == o.ctimeNs; }
    };
    Times TimesOf(const std::string& name) const {
        Times t;
        t.mtime = fs::last_write_time(Path(name));
#if !defined(_WIN32)
        struct stat st {};
        if (stat(Path(name).c_str(), &st) == 0)
            t.ctimeNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
#endif
        return t;
    }
    // Standard error without the elapsed-time line, which may differ by a
    // hundredth between two runs.
    static std::string Reports(const std::string& err) {
        return std::regex_replace(err, std::regex("active: [0-9:.]+\\n\\n$"), "");
    }
    // Sets the file's modification time an hour back and lets the clock move
    // on, so that a write, even of the same bytes, would show in both times.
    void Age(const std::string& name) {
        fs::last_write_time(Path(name), fs::last_write_time(Path(name)) - std::chrono::hours(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
};

TEST_F(DryRun, ReportsTheSampleAndLeavesItAsItIs) {
    const fs::path sample = fs::path(TORNAVEL_SOURCE_DIR) / "samples/event.fd";
    fs::copy_file(sample, Path("ev.fd"));
    const std::string before = dir.Read("ev.fd");
    Age("ev.fd");
    const Times times = TimesOf("ev.fd");

    const auto r = Tornavel({"-n", "7:30", "ev.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, WouldChange("06:00", "07:30", Path("ev.fd")));
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    EXPECT_EQ(dir.Read("ev.fd"), before);
    EXPECT_TRUE(TimesOf("ev.fd") == times) << "the file's times moved";
}

// A file that does not exist fails at the open, and is not created.
TEST_F(DryRun, AMissingFileFailsToOpen) {
    const auto r = Tornavel({"-n", "7:30", "ev.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(Path("ev.fd"), ENOENT, std::strerror(ENOENT))))
        << r.err;
    EXPECT_FALSE(fs::exists(Path("ev.fd")));
}

// The later stages a dry run goes through, each failing once; the file is
// not written.
struct FailCase {
    const char* name;
    int exitCode;
    std::string content;
    const char* message;  // followed by the file's path
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

class DryRunFailure : public DryRun, public ::testing::WithParamInterface<FailCase> {};

TEST_P(DryRunFailure, EndsAtItsStage) {
    const FailCase& c = GetParam();
    dir.Write("ev.fd", c.content);
    const auto r = Tornavel({"-n", "7:30", "ev.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(EndsWork(r.err, c.message + Path("ev.fd") + "\n")) << r.err;
    EXPECT_EQ(dir.Read("ev.fd"), c.content);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, DryRunFailure,
    ::testing::Values(FailCase{"ShortHeader", 2, std::string("\x40\x80\x2A\x06\x00\x00", 6),
                               "ERROR! can't read 7 bytes from "},
                      FailCase{"BrokenHeader", 3,
                               std::string("\x40\x80\x2B\x06\x00\x00\x01MORE", 11),
                               "ERROR! not an event.fd file or broken: "}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return info.param.name; });

// Every file is tried; the first failing stage is the exit code.
TEST_F(DryRun, EveryFileIsTriedAndTheFirstFailureCounts) {
    dir.Write("a.fd", EventBytes(6, 0));
    dir.Write("b.fd", std::string("\x40\x80\x2A\x06\x00\x00\x00", 7));
    dir.Write("c.fd", EventBytes(23, 59));
    const auto r = Tornavel({"-n", "5", "a.fd", "b.fd", "c.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, WouldChange("06:00", "05:00", Path("a.fd")) +
                         WouldChange("23:59", "05:00", Path("c.fd")));
    EXPECT_EQ(dir.Read("a.fd"), EventBytes(6, 0));
    EXPECT_EQ(dir.Read("c.fd"), EventBytes(23, 59));
}

// The dry run opens the file as the real run does, for reading and writing:
// a file without write permission fails at the open in both, with the same
// report (where the system does not enforce it, both pass).
TEST_F(DryRun, AReadOnlyFileFailsAsInTheRealRun) {
    dir.Write("ev.fd", EventBytes(6, 0));
    fs::permissions(Path("ev.fd"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const auto dry = Tornavel({"-n", "0", "ev.fd"}, Cwd());
    EXPECT_EQ(dir.Read("ev.fd"), EventBytes(6, 0));
    const auto real = Tornavel({"0", "ev.fd"}, Cwd());
    fs::permissions(Path("ev.fd"), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(dry.exitCode, real.exitCode);
    EXPECT_EQ(Reports(dry.err), Reports(real.err));
    if (real.exitCode == 1) {
        EXPECT_EQ(dry.out, "");
        EXPECT_TRUE(
            EndsWork(dry.err, cli::OpenFailed(Path("ev.fd"), EACCES, std::strerror(EACCES))))
            << dry.err;
    }
}

#if !defined(_WIN32)
// As an unprivileged user, a file that root owns and that only root may
// write (mode 0644): the real run fails at the open with errno 13, and so
// does the dry run, which leaves bytes and times as they were.
TEST_F(DryRun, AFileTheUserMayNotWriteFailsAtTheOpenAsInTheRealRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to own a file that another user reads";
    if (const std::string why = cli::NoUnprivilegedUser(); !why.empty()) GTEST_SKIP() << why;
    fs::permissions(dir.path(), fs::perms::all);
    dir.Write("ev.fd", EventBytes(6, 0));
    fs::permissions(Path("ev.fd"), fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read);
    Age("ev.fd");
    const Times times = TimesOf("ev.fd");

    const auto dry = cli::TornavelAsUser({"-n", "7:30", "ev.fd"}, Cwd());
    EXPECT_EQ(dry.exitCode, 1) << dry.rawErr;
    EXPECT_EQ(dry.out, "");
    EXPECT_TRUE(EndsWork(dry.err, cli::OpenFailed(Path("ev.fd"), EACCES, std::strerror(EACCES))))
        << dry.err;
    EXPECT_EQ(dir.Read("ev.fd"), EventBytes(6, 0));
    EXPECT_TRUE(TimesOf("ev.fd") == times) << "the file's times moved";

    const auto real = cli::TornavelAsUser({"7:30", "ev.fd"}, Cwd());
    EXPECT_EQ(real.exitCode, dry.exitCode);
    EXPECT_EQ(Reports(real.err), Reports(dry.err));
}

// Another program's lock on the file, held while both runs are tried.
struct HeldBy {
    const char* name;
    int command;  // F_SETLK or F_OFD_SETLK; 0 for flock
};

class DryRunHeld : public DryRun, public ::testing::WithParamInterface<HeldBy> {};

void PrintTo(const HeldBy& h, std::ostream* os) {
    *os << h.name;
}

// A file that another program holds fails the dry run at the open, as it
// fails the real run: the same report of a sharing conflict, exit 1, bytes
// and times unchanged.
TEST_P(DryRunHeld, FailsAtTheOpenAsTheRealRun) {
    const HeldBy& held = GetParam();
    dir.Write("ev.fd", EventBytes(6, 0));
    Age("ev.fd");
    const Times times = TimesOf("ev.fd");
    const int fd = open(Path("ev.fd").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    if (held.command == 0) {
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    } else {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 7;
        ASSERT_EQ(fcntl(fd, held.command, &fl), 0);
    }

    const auto dry = Tornavel({"-+", "-n", "7:30", "ev.fd"}, Cwd());
    const auto real = Tornavel({"-+", "7:30", "ev.fd"}, Cwd());
    close(fd);
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_EQ(dry.out, "");
    EXPECT_NE(dry.err.find("(_doserrno: 32))\n"), std::string::npos) << dry.err;
    EXPECT_EQ(real.exitCode, dry.exitCode);
    EXPECT_EQ(Reports(real.err), Reports(dry.err));
    EXPECT_EQ(dir.Read("ev.fd"), EventBytes(6, 0));
    EXPECT_TRUE(TimesOf("ev.fd") == times) << "the file's times moved";
}

INSTANTIATE_TEST_SUITE_P(Locks, DryRunHeld,
                         ::testing::Values(HeldBy{"Flock", 0}, HeldBy{"PosixLock", F_SETLK},
                                           HeldBy{"OfdLock", F_OFD_SETLK}),
                         [](const ::testing::TestParamInfo<HeldBy>& info) {
                             return std::string(info.param.name);
                         });
#endif  // !_WIN32

// A log named with -l gets the lines as usual; with -q only the log does.
TEST_F(DryRun, TheLogGetsTheLines) {
    dir.Write("ev.fd", EventBytes(6, 0));
    const std::string header =
        "\\n[^\\n]* - (Mon|Tue|Wed|Thu|Fri|Sat|Sun) "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-3]\\d \\d\\d:\\d\\d:\\d\\d "
        "\\d{4}\\n";
    const std::string line = WouldChange("06:00", "07:30", Path("ev.fd"));
    const std::string active = "active: \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\n";

    const auto r = Tornavel({"-lrun.log", "-n", "7:30", "ev.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, line);
    const auto quiet = Tornavel({"-lrun.log", "-qn", "7:30", "ev.fd"}, Cwd());
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
    const std::string log = dir.ReadText("run.log");
    EXPECT_TRUE(std::regex_match(
        log, std::regex(header + Quote(line) + active + header + Quote(line) + active)))
        << log;
    EXPECT_EQ(dir.Read("ev.fd"), EventBytes(6, 0));
}

// Options come before the value: after it, -n is a file name.
TEST_F(DryRun, AfterTheValueMinusNIsAFile) {
    dir.Write("ev.fd", EventBytes(6, 0));
    const auto r = Tornavel({"7:30", "ev.fd", "-n"}, Cwd());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(dir.Read("ev.fd"), cli::WithTime(EventBytes(6, 0), 7, 30));
}

// --- -u: a file that already holds the time is checked but not written ------

std::string Keeping(const std::string& at, const std::string& path) {
    return "keeping @-event at " + at + " in " + path + "\n";
}

// With -u a file that holds the new time keeps its bytes and its times and
// says so; one that differs is written as without -u; the exit status is
// that of files that were written.
TEST_F(DryRun, WithUAFileThatHoldsTheTimeIsKept) {
    dir.Write("same.fd", EventBytes(7, 30));
    dir.Write("other.fd", EventBytes(6, 0));
    Age("same.fd");
    const Times times = TimesOf("same.fd");
    const auto r = Tornavel({"-u", "7:30", "same.fd", "other.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Keeping("07:30", Path("same.fd")) +
                         cli::Changing("06:00", "07:30", Path("other.fd")));
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    EXPECT_EQ(dir.Read("same.fd"), EventBytes(7, 30));
    EXPECT_TRUE(TimesOf("same.fd") == times) << "the kept file's times moved";
    EXPECT_EQ(dir.Read("other.fd"), EventBytes(7, 30));

    // In a dry run the lines say what the run would do; nothing is written.
    dir.Write("other.fd", EventBytes(6, 0));
    const auto dry = Tornavel({"-nu", "7:30", "same.fd", "other.fd"}, Cwd());
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_EQ(dry.out, "would keep @-event at 07:30 in " + Path("same.fd") + "\n" +
                           WouldChange("06:00", "07:30", Path("other.fd")));
    EXPECT_EQ(dir.Read("other.fd"), EventBytes(6, 0));
    EXPECT_TRUE(TimesOf("same.fd") == times) << "the kept file's times moved";

    // A broken file is refused as without -u.
    dir.Write("broken.fd", std::string("\x40\x80\x2B\x07\x1E\x00\x01", 7));
    const auto broken = Tornavel({"-u", "7:30", "broken.fd", "same.fd"}, Cwd());
    EXPECT_EQ(broken.exitCode, 3);
    EXPECT_EQ(broken.out, Keeping("07:30", Path("same.fd")));
}

// The letter groups with the others before the value; -us prints nothing
// at all for a run that keeps its file, and the log gets the line.
TEST_F(DryRun, TheLetterUGroupsAndIsSilentWithS) {
    dir.Write("ev.fd", EventBytes(22, 0));
    for (const char* group : {"-us", "-su", "-qu"}) {
        SCOPED_TRACE(group);
        const auto r = Tornavel({"-lrun.log", group, "22", "ev.fd"}, Cwd());
        EXPECT_EQ(r.exitCode, 0) << r.rawErr;
        EXPECT_EQ(r.out, "");
        const bool silent = std::string(group).find('s') != std::string::npos;
        if (silent) {
            EXPECT_EQ(r.rawErr, "");
        }
        EXPECT_NE(dir.ReadText("run.log").find(Keeping("22:00", Path("ev.fd"))), std::string::npos);
        fs::remove(Path("run.log"));
    }
    // After the value it is a file name, as every option is.
    const auto after = Tornavel({"22", "ev.fd", "-u"}, Cwd());
    EXPECT_EQ(after.exitCode, 1);
    EXPECT_EQ(after.out, cli::Changing("22:00", "22:00", Path("ev.fd")));
}

#if !defined(_WIN32)
// With -w the open of a file that another program holds waits, then the
// file that holds the time is kept.
TEST_F(DryRun, WithUAndWAHeldFileIsWaitedForThenKept) {
    dir.Write("ev.fd", EventBytes(7, 30));
    Age("ev.fd");
    const Times times = TimesOf("ev.fd");
    const int fd = open(Path("ev.fd").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    std::thread release([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto r = Tornavel({"-u", "-w5", "7:30", "ev.fd"}, Cwd());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, Keeping("07:30", Path("ev.fd")));
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    EXPECT_GE(took.count(), 1.0);
    EXPECT_EQ(dir.Read("ev.fd"), EventBytes(7, 30));
    EXPECT_TRUE(TimesOf("ev.fd") == times) << "the file's times moved";
}
#endif

}  // namespace
