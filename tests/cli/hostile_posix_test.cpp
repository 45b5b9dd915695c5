// Hostile input to the built program: huge arguments, huge argument
// vectors, names that look like options, and files and log files that are
// not what they seem. Every run must end with its documented exit code,
// name the file verbatim in its messages, keep its output bounded and never
// hang. (Directories, FIFOs, /dev/null, /dev/zero, dangling symlinks,
// format characters and other odd bytes in names, unwritable files and logs
// in missing directories are run by the suites of run_test.cpp,
// input_test.cpp, input_posix_test.cpp and log_test.cpp.)
//
// Built for POSIX only: a Windows command line holds at most 32,767 characters, and
// the rest needs FIFOs, symbolic links, /dev/full and mount namespaces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_util.h"

namespace fs = std::filesystem;

namespace {

using cli::Changing;
using cli::EndsWork;
using cli::EventBytes;
using cli::Tornavel;
using cli::WithTime;

constexpr size_t kHuge = 100000;
// The longest text one message can print; a longer one is cut there and
// keeps its line end.
constexpr size_t kMessageLimit = 65535;

class Hostile : public cli::InTempDir {};

// A message as the channels print it: whole up to the limit, else cut
// there and ended with a line end.
std::string Cut(const std::string& message) {
    if (message.size() <= kMessageLimit) return message;
    return message.substr(0, kMessageLimit - 1) + "\n";
}

// The open report of a file whose name is too long for the system, first
// line cut as the channels cut it.
std::string OpenFailedCut(const std::string& full, int err) {
    std::string first = "Tornavel: error: file \"" + full + "\" Open-F can't open\n";
    return Cut(first) + "  (errno " + std::to_string(err) + ", " + std::strerror(err) + ")\n";
}

// EndsWork for texts too long for a regular expression: `before`, then the
// elapsed-time tail.
bool StartsAndEndsWork(const std::string& text, const std::string& before) {
    return text.compare(0, before.size(), before) == 0 && EndsWork(text.substr(before.size()));
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(Hostile, AHundredThousandCharacterValueIsInvalidAndItsMessageCut) {
    dir.Write("event.fd", EventBytes(6, 0));
    const std::string value(kHuge, '7');
    const auto r = Tornavel({value, "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 123);
    EXPECT_EQ(r.err, Cut("Error: invalid start time argument: " + value + "\n\n"));
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
}

// A number is read whole, without overflow: leading zeros do not count, and
// no run of digits wraps around into the range.
TEST_F(Hostile, AHundredThousandDigitValueIsReadAsTheNumberItIs) {
    struct Row {
        std::string value;
        int hour, minute;  // -1: invalid
    };
    const Row rows[] = {
        {std::string(kHuge - 4, '0') + "7:30", 7, 30},
        {"7:" + std::string(kHuge - 3, '0') + "5", 7, 5},
        {"1" + std::string(kHuge - 1, '0'), -1, -1},
        {"7:" + std::string(kHuge - 2, '9'), -1, -1},
        {"65543", -1, -1},
        {"4294967303:30", -1, -1},  // 2^32 + 7
    };
    for (const Row& row : rows) {
        dir.Write("event.fd", EventBytes(6, 0));
        const auto r = Tornavel({row.value, "event.fd"}, Cwd());
        const std::string what =
            row.value.substr(0, 24) + "... (" + std::to_string(row.value.size()) + ")";
        if (row.hour < 0) {
            EXPECT_EQ(r.exitCode, 123) << what;
            EXPECT_EQ(r.err, Cut("Error: invalid start time argument: " + row.value + "\n\n"))
                << what;
            EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0)) << what;
        } else {
            EXPECT_EQ(r.exitCode, 0) << what;
            EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), row.hour, row.minute))
                << what;
        }
    }
}

// An absolute name too long for the system is named in its report (cut
// where every message is cut). A relative one whose absolute form would
// not fit the longest path cannot even be resolved: it is opened as given,
// the system refuses it as too long, and it is reported by the text given.
// The run goes on in both cases.
TEST_F(Hostile, AHundredThousandCharacterFileNameFailsToOpen) {
    dir.Write("event.fd", EventBytes(6, 0));
    const std::string name(kHuge, 'n');
    const auto absolute = Tornavel({"7:30", Path(name), "event.fd"}, Cwd());
    EXPECT_EQ(absolute.exitCode, 1);
    EXPECT_EQ(absolute.out, Changing("06:00", "07:30", Path("event.fd")));
    EXPECT_TRUE(StartsAndEndsWork(absolute.err, OpenFailedCut(Path(name), ENAMETOOLONG)))
        << absolute.err.substr(0, 200);
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));

    const auto relative = Tornavel({"8:30", name, "event.fd"}, Cwd());
    EXPECT_EQ(relative.exitCode, 1);
    EXPECT_EQ(relative.out, Changing("07:30", "08:30", Path("event.fd")));
    EXPECT_TRUE(StartsAndEndsWork(relative.err, OpenFailedCut(name, ENAMETOOLONG)))
        << relative.err.substr(0, 200);
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 8, 30));
}

TEST_F(Hostile, AHundredThousandCharacterLogNameLeavesTheRunAsItIs) {
    dir.Write("event.fd", EventBytes(6, 0));
    const std::string name = Path(std::string(kHuge, 'l'));
    const auto r = Tornavel({"-l" + name, "7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    EXPECT_TRUE(StartsAndEndsWork(
        r.err, OpenFailedCut(name, ENAMETOOLONG) + Cut("can't open " + name + " as logfile\n")))
        << r.err.substr(0, 200);
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
}

TEST_F(Hostile, AHundredThousandLetterOptionGroup) {
    dir.Write("event.fd", EventBytes(6, 0));
    // As many v letters as one likes: the count is read by nothing.
    const auto many = Tornavel({"-" + std::string(kHuge, 'v'), "7:30", "event.fd"}, Cwd());
    EXPECT_EQ(many.exitCode, 0);
    EXPECT_EQ(many.out, Changing("06:00", "07:30", Path("event.fd")));
    EXPECT_TRUE(EndsWork(many.err)) << many.err.substr(0, 200);

    const std::string bad = "-" + std::string(kHuge - 2, 'q') + "x";
    const auto r = Tornavel({bad, "8", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 123);
    EXPECT_EQ(r.err, Cut("Error: unknown or misused switch: " + bad + "\n\n"));
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
}

TEST_F(Hostile, TenThousandFileArguments) {
    constexpr int kFiles = 10000;
    constexpr int kMissing = 5000;
    constexpr int kBroken = 7000;
    std::vector<std::string> args{"23:59"};
    std::string expectedOut;
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "e%05d.fd", i);
        args.push_back(name);
        if (i == kMissing) continue;
        if (i == kBroken) {
            dir.Write(name, "not an event file");
            continue;
        }
        dir.Write(name, EventBytes(i % 24, i % 60));
        char from[8];
        std::snprintf(from, sizeof from, "%02d:%02d", i % 24, i % 60);
        expectedOut += Changing(from, "23:59", Path(name));
    }
    const auto r = Tornavel(args, Cwd(), TornavelExe(), 120);
    // Every file is tried; the first failure gives the exit code.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, expectedOut);
    EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(Path("e05000.fd"), ENOENT, std::strerror(ENOENT)) +
                                    "ERROR! not an event.fd file or broken: " + Path("e07000.fd") +
                                    "\n"))
        << r.err.substr(0, 400);
    for (int i = 0; i < kFiles; ++i) {
        if (i == kMissing || i == kBroken) continue;
        char name[16];
        std::snprintf(name, sizeof name, "e%05d.fd", i);
        ASSERT_EQ(dir.Read(name), WithTime(EventBytes(i % 24, i % 60), 23, 59)) << name;
    }
    EXPECT_EQ(dir.Read("e07000.fd"), "not an event file");
    EXPECT_FALSE(fs::exists(Path("e05000.fd")));
}

// After the value every argument is a file name, whatever it looks like.
TEST_F(Hostile, NamesThatLookLikeOptionsAfterTheValueAreFiles) {
    const std::vector<std::string> names{"-", "--", "-h", "-?", "-l.log", "-x", "-1"};
    std::vector<std::string> args{"7:30"};
    std::string expectedOut;
    for (const std::string& name : names) {
        dir.Write(name, EventBytes(6, 0));
        args.push_back(name);
        expectedOut += Changing("06:00", "07:30", Path(name));
    }
    const auto r = Tornavel(args, Cwd());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expectedOut);
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    for (const std::string& name : names)
        EXPECT_EQ(dir.Read(name), WithTime(EventBytes(6, 0), 7, 30)) << name;
    EXPECT_FALSE(fs::exists(Path(".log")));
}

// Names that look like formats or are not text, in the places that the
// run-test suite does not reach: a file too short for a header, and the log.
class HostileName : public Hostile, public ::testing::WithParamInterface<cli::ShownName> {};

TEST_P(HostileName, IsPrintedVerbatimOrQuotedAsShortFileAndAsLog) {
    const cli::ShownName& shown = GetParam();
    const std::string name = shown.name;
    dir.Write(name + ".fd", "\x40\x80\x2A");
    dir.Write("event.fd", EventBytes(6, 0));
    const auto r = Tornavel({"-l" + name + ".log", "7:30", name + ".fd", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    const std::string shortFile =
        "ERROR! can't read 7 bytes from " + shown.Show(Path(name + ".fd")) + "\n";
    EXPECT_TRUE(EndsWork(r.err, shortFile)) << r.err;
    const std::string log = dir.Read(name + ".log");
    EXPECT_NE(log.find(shortFile), std::string::npos) << log;
    EXPECT_NE(log.find(Changing("06:00", "07:30", Path("event.fd"))), std::string::npos) << log;
    EXPECT_EQ(dir.Read(name + ".fd"), "\x40\x80\x2A");
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileName,
    ::testing::Values(cli::ShownName{"100%", ""}, cli::ShownName{"%s%n%s%n", ""},
                      cli::ShownName{"line\nfeed", "line\\nfeed"},
                      cli::ShownName{"tab\there", "tab\\there"},
                      cli::ShownName{"\xff\xfe\x80latin\xe9", "\xff\xfe\\x80latin\xe9"},
                      cli::ShownName{"caf\xc3\xa9 \xe2\x82\xac", ""},
                      cli::ShownName{"csi\xc2\x9b"
                                     "2J",
                                     "csi\\xC2\\x9B2J"},
                      cli::ShownName{"evil\xe2\x80\xae"
                                     "dj.fd",
                                     "evil\\xE2\\x80\\xAEdj.fd"},
                      cli::ShownName{"\x1b[2J", "\\x1B[2J"}));

TEST_F(Hostile, ASymlinkLoopFailsToOpenAsEventFileAndAsLog) {
    dir.Write("event.fd", EventBytes(6, 0));
    fs::create_symlink("loop.b", Path("loop.a"));
    fs::create_symlink("loop.a", Path("loop.b"));
    const auto r = Tornavel({"-lloop.b", "7:30", "loop.a", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    // The superuser opens no log through a link at all, and says so.
    const std::string why =
        geteuid() == 0 ? "  (it is a symbolic link; as root, a log is never opened through one)\n"
                       : "";
    EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(Path("loop.b"), ELOOP, std::strerror(ELOOP)) + why +
                                    "can't open " + Path("loop.b") + " as logfile\n" +
                                    cli::OpenFailed(Path("loop.a"), ELOOP, std::strerror(ELOOP))))
        << r.err;
    EXPECT_TRUE(fs::is_symlink(Path("loop.a")) && fs::is_symlink(Path("loop.b")));
}

// A log that is a FIFO without a reader, or a directory: the log cannot be
// opened, the run goes on without it and does not wait.
TEST_F(Hostile, ALogThatIsAFifoOrADirectoryIsReportedAndTheRunGoesOn) {
    ASSERT_EQ(mkfifo(Path("fifo.log").c_str(), 0600), 0);
    fs::create_directory(Path("dir.log"));
    struct Row {
        std::string log;
        int err;
    };
    for (const Row& row : {Row{"fifo.log", ENXIO}, Row{"dir.log", EISDIR}}) {
        dir.Write("event.fd", EventBytes(6, 0));
        const auto r = Tornavel({"-l" + row.log, "7:30", "event.fd"}, Cwd(), TornavelExe(), 20);
        EXPECT_EQ(r.exitCode, 0) << row.log;
        EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
        EXPECT_TRUE(
            EndsWork(r.err, cli::OpenFailed(Path(row.log), row.err, std::strerror(row.err)) +
                                "can't open " + Path(row.log) + " as logfile\n"))
            << r.err;
        EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
    }
}

// Every write to a log on a full device fails: the first failure (the
// header line) is reported once on the error console, and the log is left
// out for the rest of the run; the exit code stays that of the files. The
// superuser keeps no log on a device, so the run is a user's.
TEST_F(Hostile, ALogOnAFullDeviceIsReportedOnceAndLeftOut) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    const std::string noUser = cli::NoUnprivilegedUser();
    if (!noUser.empty()) GTEST_SKIP() << noUser;
    std::vector<std::string> args{"-l/dev/full", "7:30"};
    std::string expectedOut;
    for (const char* name : {"a.fd", "b.fd", "c.fd"}) {
        dir.Write(name, EventBytes(6, 0));
        fs::permissions(Path(name), fs::perms::all);
        args.push_back(name);
        expectedOut += Changing("06:00", "07:30", Path(name));
    }
    const auto r = cli::TornavelAsUser(args, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, expectedOut);
    const std::string report = "Tornavel: error: file \"/dev/full\" Write-F can't write\n";
    EXPECT_EQ(r.err.find(report), 0u) << r.err;
    EXPECT_EQ(Count(r.err, report), 1u) << r.err;
    EXPECT_EQ(Count(r.err, "  (errno 28, " + std::string(std::strerror(ENOSPC)) + ")\n"), 1u)
        << r.err;
    EXPECT_LT(r.err.size(), 256u) << r.err;
    EXPECT_EQ(Count(r.err, "active: "), 1u) << r.err;
    for (const char* name : {"a.fd", "b.fd", "c.fd"})
        EXPECT_EQ(dir.Read(name), WithTime(EventBytes(6, 0), 7, 30)) << name;
}

// A read-only file system stops root too. A private mount namespace with a
// tmpfs made read-only needs the right to mount; without it the test skips.
TEST_F(Hostile, AnEventFileAndALogOnAReadOnlyFileSystem) {
    const std::string mnt = Path("ro");
    fs::create_directory(mnt);
    const std::string source = dir.Write("source.fd", EventBytes(6, 0));
    const auto probe =
        RunProgram({"/usr/bin/unshare", "-m", "sh", "-c",
                    "mount -t tmpfs tmpfs \"$0\" && mount -o remount,ro \"$0\"", mnt});
    if (probe.exitCode != 0)
        GTEST_SKIP() << "cannot mount a read-only file system here (unshare -m, mount): "
                     << probe.err;

    // Inside the namespace: a copy of the event file on the read-only tmpfs,
    // the program on it, then a byte-for-byte comparison with the source.
    // The tmpfs's root is made the superuser's alone (it is 1777 otherwise),
    // so that the log meets the file system, not the folder rule.
    const std::string script =
        "mount -t tmpfs -o mode=0755 tmpfs \"$1\" && cp \"$2\" \"$1/event.fd\" && mount -o "
        "remount,ro \"$1\" || "
        "exit 90\n"
        "\"$0\" -l\"$1/run.log\" 7:30 \"$1/event.fd\"; rc=$?\n"
        "cmp -s \"$2\" \"$1/event.fd\" || exit 91\n"
        "[ -e \"$1/run.log\" ] && exit 92\n"
        "exit $rc\n";
    const auto r =
        RunProgram({"/usr/bin/unshare", "-m", "sh", "-c", script, TornavelExe(), mnt, source});
    const std::string err = cli::StripBanner(r.err);
    EXPECT_EQ(r.exitCode, 1) << err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(EndsWork(err, cli::OpenFailed(mnt + "/run.log", EROFS, std::strerror(EROFS)) +
                                  "can't open " + mnt + "/run.log as logfile\n" +
                                  cli::OpenFailed(mnt + "/event.fd", EROFS, std::strerror(EROFS))))
        << err;
}

}  // namespace
