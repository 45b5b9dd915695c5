// A handle whose close failed: POSIX has released it, its owner still uses
// the number. The platform holds the number with a handle that fails every
// read, write and seek, so that the next open gets another number, until the
// owner closes it again. The system's close is made to fail as Linux fails
// it (the handle released, EIO reported) through the table of the system's
// own calls; the platform's logic above it is the real one.
#if !defined(_WIN32)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/out.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "support/os_guard.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"

namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// The system's close, failing once after it has released the handle.
int ReleaseThenFail(int fd) {
    dos::os.close = dos::os_default.close;
    dos::os_default.close(fd);
    errno = EIO;
    return -1;
}

int OpenRdWr(const std::string& path) {
    return dos::sopen(path.c_str(), dos::kOpenRdWr | dos::kOpenBinary, dos::kShareDenyWr,
                      dos::kPermRW);
}

TEST(PosixHeldHandle, KeepsTheNumberAndFailsEveryTransferUntilClosedAgain) {
    TempDir dir;
    const std::string a = dir.Write("a.fd", "0123456789");
    const std::string b = dir.Write("b.fd", "abcdefghij");
    const int h = OpenRdWr(a);
    ASSERT_GE(h, 0);
    OsGuard guard;
    dos::os.close = ReleaseThenFail;
    EXPECT_EQ(dos::close(h), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(IsOpen(h)) << "the number is held";
    EXPECT_NE(::fcntl(h, F_GETFD) & FD_CLOEXEC, 0);

    const int other = OpenRdWr(b);
    ASSERT_GE(other, 0);
    EXPECT_NE(other, h);

    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(dos::write(h, buf, 4), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(dos::doserrno, dos::kDosErrBadHandle);
    EXPECT_EQ(dos::read(h, buf, 4), -1);
    EXPECT_EQ(dos::lseek(h, 0, 0), -1);
    EXPECT_EQ(dos::close(h), 0);
    EXPECT_FALSE(IsOpen(h));
    EXPECT_EQ(dos::close(other), 0);

    // Neither file was touched through the held number, and the sharing lock
    // went with the first close.
    EXPECT_EQ(dir.Read("a.fd"), "0123456789");
    EXPECT_EQ(dir.Read("b.fd"), "abcdefghij");
    const int again = OpenRdWr(a);
    EXPECT_GE(again, 0);
    dos::close(again);
}

TEST(PosixHeldHandle, TheCloseOfANumberThatIsNotOpenHoldsNothing) {
    const int fd = ::dup(0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(dos::close(fd), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(dos::doserrno, dos::kDosErrBadHandle);
    EXPECT_FALSE(IsOpen(fd));
}

// The close of a file object's destructor is the last one its handle gets:
// when it fails, the held number goes with the object all the same.
TEST(PosixHeldHandle, AFileObjectWhoseLastCloseFailsLeavesNoHandle) {
    TempDir dir;
    SetFileErrExit(0);
    ConsoleCapture console;
    OsGuard guard;
    dos::os.close = ReleaseThenFail;
    moFile* file = new moFile(dir.Write("a.fd", "abc").c_str(), 16);
    ASSERT_EQ(file->Open(dos::kOpenRdWr | dos::kOpenBinary, dos::kShareDenyWr, dos::kPermRW), 1);
    const int h = file->handle;
    delete file;
    EXPECT_FALSE(IsOpen(h));
    // One report: the failing close's own.
    const std::string report = "Close-F can't close";
    EXPECT_EQ(console.err.find(report), console.err.rfind(report)) << console.err;
    EXPECT_NE(console.err.find(report), std::string::npos) << console.err;
}

}  // namespace

#endif  // !_WIN32
