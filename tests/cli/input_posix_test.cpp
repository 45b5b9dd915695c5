// End-to-end cases that only a POSIX system can set up: FIFOs, /dev/zero,
// symbolic links, another user's rights on a directory, the superuser,
// sparse files. Every suite here is named Posix*; the file is built
// for POSIX only. input_test.cpp has the cases of both systems.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "cli/cli_util.h"

namespace fs = std::filesystem;

namespace {

using cli::Changing;
using cli::EndsWork;
using cli::EventBytes;
using cli::Tornavel;
using cli::WithTime;

class PosixInput : public cli::InTempDir {};

// A user's run: the superuser refuses a FIFO at its open (root_posix_test).
TEST_F(PosixInput, AFifoDoesNotBlockAndGetsNothingWritten) {
    const std::string noUser = cli::NoUnprivilegedUser();
    if (!noUser.empty()) GTEST_SKIP() << noUser;
    ASSERT_EQ(mkfifo(Path("event.fd").c_str(), 0600), 0);
    fs::permissions(Path("event.fd"), fs::perms::all);
    // A reader of our own keeps the FIFO alive, so that anything written
    // into it could be read back afterwards.
    const int reader = open(Path("event.fd").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto r = cli::TornavelAsUser({"7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Read-F can't read"), std::string::npos) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(RegexLiteral("ERROR! can't read 7 bytes from " +
                                                                 Path("event.fd") + "\n") +
                                                    cli::ActiveTail() + "$")))
        << r.err;
    char buf[16];
    EXPECT_LE(read(reader, buf, sizeof buf), 0);
    close(reader);
}

// A user's run: the superuser refuses a device at its open.
TEST_F(PosixInput, DevZeroIsNoEventFile) {
    const std::string noUser = cli::NoUnprivilegedUser();
    if (!noUser.empty()) GTEST_SKIP() << noUser;
    const auto r = cli::TornavelAsUser({"7:30", "/dev/zero"}, Cwd());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(EndsWork(r.err, "ERROR! not an event.fd file or broken: /dev/zero\n")) << r.err;
}

TEST_F(PosixInput, ADanglingSymlinkFailsToOpenAndCreatesNothing) {
    fs::create_symlink("nowhere.fd", Path("event.fd"));
    const auto r = Tornavel({"7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(Path("event.fd"), ENOENT, std::strerror(ENOENT))))
        << r.err;
    EXPECT_FALSE(fs::exists(Path("nowhere.fd")));
}

TEST_F(PosixInput, ASymlinkedEventFileHasItsTargetPatched) {
    fs::create_directory(Path("real"));
    dir.Write("real/event.fd", EventBytes(6, 0));
    fs::create_symlink("real/event.fd", Path("link.fd"));
    const auto r = Tornavel({"7:30", "link.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0);
    // The message names the path as given, made absolute: not the target.
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("link.fd")));
    EXPECT_TRUE(fs::is_symlink(Path("link.fd")));
    EXPECT_EQ(dir.Read("real/event.fd"), WithTime(EventBytes(6, 0), 7, 30));
}

TEST_F(PosixInput, AnEventFileBeyondTwoGigabytesIsPatchedInPlace) {
    const std::string tail = "tail of a big file";
    const uintmax_t size = (3ull << 30) + 5;
    {
        dir.Write("event.fd", EventBytes(6, 0));
        fs::resize_file(Path("event.fd"), size - tail.size());
        std::ofstream f(Path("event.fd"), std::ios::binary | std::ios::app);
        f << tail;
    }
    ASSERT_EQ(fs::file_size(Path("event.fd")), size);
    const auto r = Tornavel({"7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    EXPECT_EQ(fs::file_size(Path("event.fd")), size);
    std::ifstream f(Path("event.fd"), std::ios::binary);
    std::string head(EventBytes(6, 0).size(), '\0');
    f.read(&head[0], static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, WithTime(EventBytes(6, 0), 7, 30));
    f.seekg(static_cast<std::streamoff>(size - tail.size() - 4));
    std::string end(tail.size() + 4, '\0');
    f.read(&end[0], static_cast<std::streamsize>(end.size()));
    EXPECT_EQ(end, std::string(4, '\0') + tail);
}

// Runs of another, unprivileged user (cli::TornavelAsUser).
class PosixUnprivileged : public PosixInput {
  protected:
    void SetUp() override {
        const std::string why = cli::NoUnprivilegedUser();
        if (!why.empty()) GTEST_SKIP() << why;
        fs::permissions(dir.path(), fs::perms::all);
    }
    cli::Result RunAsUser(const std::vector<std::string>& args) const {
        return cli::TornavelAsUser(args, Cwd());
    }
};

TEST_F(PosixUnprivileged, ALogThatCannotBeCreatedLeavesTheRunAsItIs) {
    dir.Write("event.fd", EventBytes(6, 0));
    fs::permissions(Path("event.fd"), fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::group_write |
                                          fs::perms::others_read | fs::perms::others_write);
    fs::create_directory(Path("ro"));
    fs::permissions(Path("ro"), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const auto r = RunAsUser({"-lro/run.log", "7:30", "event.fd"});
    EXPECT_EQ(r.exitCode, 0) << r.rawErr;
    EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
    EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(Path("ro/run.log"), EACCES, std::strerror(EACCES)) +
                                    "can't open " + Path("ro/run.log") + " as logfile\n"))
        << r.err;
    EXPECT_FALSE(fs::exists(Path("ro/run.log")));
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
}

// The superuser may write any file, but a file without a write permission
// bit is read-only, and DOS refuses to open a read-only file for writing
// (access denied, DOS error 5).
TEST_F(PosixInput, AReadOnlyEventFileFailsAtOpenAlsoForTheSuperuser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser; this test runs as a user";
    dir.Write("event.fd", EventBytes(6, 0));
    fs::permissions(Path("event.fd"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto r = Tornavel({"-+", "7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(EndsWork(r.err,
                         "char *(*(*foo())[])();  // $Revision: 1.1 $  Debug level: 1\n"
                         "Tornavel: error: file \"" +
                             Path("event.fd") +
                             "\" Open-F can't open\n  handle -1, pos 0x000000\n"
                             "  oflag 0x8002, shflag 0x0020, pmode 0x0180\n  (errno " +
                             std::to_string(EACCES) + ", " + std::strerror(EACCES) +
                             "  (_doserrno: 5))\n"))
        << r.err;
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
}

// A log that the run has just created is the run's own, whatever mode the
// umask gave it: the superuser writes it even with umask 0277 (mode 0400).
// On the next run that file was there before and is read-only, so it is
// refused as any read-only file is; the run goes on without it.
TEST_F(PosixInput, TheLogARunCreatesIsWrittenWhateverTheUmask) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser, whom modes do not stop otherwise";
    dir.Write("event.fd", EventBytes(6, 0));
    const mode_t old = umask(0277);
    const auto first = Tornavel({"-lrun.log", "7:30", "event.fd"}, Cwd());
    struct stat st {};
    const int statted = stat(Path("run.log").c_str(), &st);
    const std::string log = dir.ReadText("run.log");
    const auto second = Tornavel({"-lrun.log", "8", "event.fd"}, Cwd());
    umask(old);

    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(EndsWork(first.err)) << first.err;
    ASSERT_EQ(statted, 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
    EXPECT_TRUE(
        std::regex_match(log, std::regex("\\n[^\\n]* - [^\\n]*\\n" +
                                         cli::Quote(Changing("06:00", "07:30", Path("event.fd"))) +
                                         "active: [0-9:.]+\\n")))
        << log;

    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out, Changing("07:30", "08:00", Path("event.fd")));
    EXPECT_TRUE(
        EndsWork(second.err, cli::OpenFailed(Path("run.log"), EACCES, std::strerror(EACCES)) +
                                 "can't open " + Path("run.log") + " as logfile\n"))
        << second.err;
    EXPECT_EQ(dir.ReadText("run.log"), log);
    EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 8, 0));
}

}  // namespace
