// Runs that meet on the same event file: the deny-write sharing of the open
// keeps the header whole.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "cli/cli_util.h"

namespace {

using cli::Changing;
using cli::EndsWork;
using cli::EventBytes;
using cli::Tornavel;
using cli::WithTime;

// The report of an open refused by another process's sharing, with the DOS
// error number that the debug level shows.
std::string SharingViolation(const std::string& path) {
    return "Tornavel: error: file \"" + path +
           "\" Open-F can't open\n  handle -1, pos 0x000000\n"
           "  oflag 0x8002, shflag 0x0020, pmode 0x0180\n  (errno " +
           std::to_string(EACCES) + ", " + std::strerror(EACCES) + "  (_doserrno: 32))\n";
}

const std::string kDebugLine = "char *(*(*foo())[])();  // $Revision: 1.1 $  Debug level: 1\n";

#if !defined(_WIN32)
// Suites named Posix* use POSIX locks directly.
TEST(PosixSharing, AFileHeldByAnotherWriterIsNotTouched) {
    TempDir dir;
    dir.Write("event.fd", EventBytes(6, 0));
    // Another process's hold on the file, as the platform takes it for a
    // writer with deny-write sharing.
    const int fd = open(dir.File("event.fd").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0) << std::strerror(errno);

    const auto r = Tornavel({"-+", "7:30", "event.fd"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(EndsWork(r.err, kDebugLine + SharingViolation(dir.File("event.fd")))) << r.err;
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
    close(fd);
}
#else
TEST(PosixSharing, OnlyOnPosix) {
    GTEST_SKIP() << "holds the file with a POSIX lock; on Windows cli/win32_test holds it with a "
                    "share mode";
}
#endif  // !_WIN32

TEST(Sharing, TwoRunsAtOnceNeverLeaveAMixedHeader) {
    TempDir dir;
    const std::string path = dir.File("event.fd");
    const std::string start = EventBytes(6, 0);
    const std::string first = WithTime(start, 7, 30);
    const std::string second = WithTime(start, 8, 45);
    int conflicts = 0;
    for (int round = 0; round < 20; ++round) {
        dir.Write("event.fd", start);
        cli::Result a, b;
        std::thread ta([&] { a = Tornavel({"-+", "7:30", path}); });
        std::thread tb([&] { b = Tornavel({"-+", "8:45", path}); });
        ta.join();
        tb.join();
        const std::string after = dir.Read("event.fd");
        ASSERT_TRUE(after == first || after == second) << "round " << round << ": mixed header";
        ASSERT_TRUE(a.exitCode == 0 || b.exitCode == 0) << "round " << round;
        for (const cli::Result* r : {&a, &b}) {
            ASSERT_TRUE(r->exitCode == 0 || r->exitCode == 1) << r->err;
            if (r->exitCode == 1) {
                ++conflicts;
                EXPECT_TRUE(EndsWork(r->err, kDebugLine + SharingViolation(path))) << r->err;
                EXPECT_EQ(r->out, "");
            }
        }
        // The loser changed nothing; the one that ran last holds the file.
        if (a.exitCode == 1) {
            EXPECT_EQ(after, second);
        }
        if (b.exitCode == 1) {
            EXPECT_EQ(after, first);
        }
        if (a.exitCode == 0 && b.exitCode == 0) {
            EXPECT_EQ(after, a.out == Changing("08:45", "07:30", path) ? first : second);
        }
        // Each winner saw either the start value or the other's whole value.
        if (a.exitCode == 0) {
            EXPECT_TRUE(a.out == Changing("06:00", "07:30", path) ||
                        a.out == Changing("08:45", "07:30", path))
                << a.out;
        }
        if (b.exitCode == 0) {
            EXPECT_TRUE(b.out == Changing("06:00", "08:45", path) ||
                        b.out == Changing("07:30", "08:45", path))
                << b.out;
        }
    }
    std::cout << "sharing conflicts in 20 rounds of two runs: " << conflicts << "\n";
}

}  // namespace
