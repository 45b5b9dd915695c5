// File calls by name: delete, rename, existence test, status and times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <sys/utime.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/dos.h"
#include "support/compat.h"
#include "support/dos_calls.h"
#include "support/temp_dir.h"

namespace {

#ifdef _WIN32
// The system's own numbers: a missing directory on the way is "path not
// found" (and so is a file used as a directory), and a rename onto an
// existing name is "already exists" (183).
constexpr int kDosErrMissingDir = dos::kDosErrPathNotFound;
constexpr int kErrFileAsDir = ENOENT;
constexpr int kDosErrRenameOntoExisting = 183;
#else
// POSIX reports ENOENT both for a missing last name and for a missing directory before it, so the
// two cases share one DOS code here.
constexpr int kDosErrMissingDir = dos::kDosErrFileNotFound;
// Only errno differs between the systems when a file stands where a directory should be; the DOS
// error is 3 on both, so AccessTestsExistence writes that 3 out.
constexpr int kErrFileAsDir = ENOTDIR;
constexpr int kDosErrRenameOntoExisting = dos::kDosErrFileExists;
#endif

// Each test gets a new fixture object and so its own directory, which lets the tests reuse names
// such as "file".
class Names : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(Names, UnlinkRemovesAFile) {
    std::string f = dir.Write("gone", "x");
    EXPECT_EQ(dos::unlink(f.c_str()), 0);
    // The system's own access is asked, so the check does not lean on the layer under test.
    EXPECT_NE(::access(f.c_str(), F_OK), 0);
    EXPECT_TRUE(FailedWith(dos::unlink(f.c_str()), ENOENT, 2));
    // Here the directory is missing, not just the last name, so the expected DOS error depends on
    // the system.
    EXPECT_TRUE(FailedWith(dos::unlink(dir.File("no/such").c_str()), ENOENT, kDosErrMissingDir));
}

TEST_F(Names, RenameMovesAFile) {
    std::string from = dir.Write("from", "data");
    std::string to = dir.File("to");
    EXPECT_EQ(dos::rename(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(dir.Read("to"), "data");
    // The first rename used up the source while the target now exists: the missing source must be
    // what is reported, not the existing target.
    EXPECT_TRUE(FailedWith(dos::rename(from.c_str(), to.c_str()), ENOENT, 2));
}

// As on DOS, a rename never replaces a file that exists.
TEST_F(Names, RenameNeverReplacesAnExistingFile) {
    std::string from = dir.Write("from", "new");
    std::string to = dir.Write("to", "old");
    // The plain POSIX rename would replace the target silently, so a refusal has to come from the
    // platform layer. Both contents are read afterwards to show that neither file changed.
    EXPECT_TRUE(
        FailedWith(dos::rename(from.c_str(), to.c_str()), EEXIST, kDosErrRenameOntoExisting));
    EXPECT_EQ(dir.Read("from"), "new");
    EXPECT_EQ(dir.Read("to"), "old");
}

TEST_F(Names, AccessTestsExistence) {
    std::string f = dir.Write("here", "");
    EXPECT_EQ(dos::access(f.c_str(), 0), 0);
    // Mode 6 asks for read (4) and write (2) permission together, while mode 0 asks only whether
    // the name exists.
    EXPECT_EQ(dos::access(f.c_str(), 6), 0);
    EXPECT_EQ(dos::access(dir.path().string().c_str(), 0), 0);
    EXPECT_TRUE(FailedWith(dos::access(dir.File("missing").c_str(), 0), ENOENT, 2));
    EXPECT_TRUE(FailedWith(dos::access((f + "/x").c_str(), 0), kErrFileAsDir, 3));
}

TEST_F(Names, StatFillsTheRecord) {
    std::string f = dir.Write("file", "12345");
    // The access time comes first, then the modification time. The two values differ so that
    // swapped fields would fail the checks below.
    struct dos::UtimBuf times = {1000000000, 1234567890};
    ASSERT_EQ(dos::utime(f.c_str(), &times), 0);
    dos::Stat st = {};
    ASSERT_EQ(dos::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.size, 5);
    EXPECT_EQ(st.atime, 1000000000);
    EXPECT_EQ(st.mtime, 1234567890);
#ifndef _WIN32
    // The status change (on Windows ctime is the creation time, which Wine
    // keeps with the modification time).
    EXPECT_LE(std::abs(st.ctime - static_cast<int32_t>(std::time(nullptr))), 5);
#endif
    EXPECT_EQ(st.attrib, 0);

    // Taking away the owner's write permission is what turns the attribute from 0 into read-only.
    ASSERT_EQ(::chmod(f.c_str(), 0400), 0);
    ASSERT_EQ(dos::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.attrib, dos::kAttrReadOnly);

    ASSERT_EQ(dos::stat(dir.path().string().c_str(), &st), 0);
    EXPECT_EQ(st.attrib & dos::kAttrDir, dos::kAttrDir);
    EXPECT_TRUE(FailedWith(dos::stat(dir.File("missing").c_str(), &st), ENOENT, 2));
}

TEST_F(Names, FstatMatchesStat) {
    std::string f = dir.Write("file", "abc");
    int h =
        dos::sopen(f.c_str(), dos::kOpenRdWr | dos::kOpenBinary, dos::kShareDenyWr, dos::kPermRW);
    ASSERT_GE(h, 0);
    dos::Stat a = {}, b = {};
    ASSERT_EQ(dos::fstat(h, &a), 0);
    ASSERT_EQ(dos::stat(f.c_str(), &b), 0);
    EXPECT_EQ(a.size, 3);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.mtime, b.mtime);
    EXPECT_EQ(a.attrib, b.attrib);
    dos::close(h);
    // The handle is closed by now, so its number must be refused as a bad handle.
    EXPECT_TRUE(FailedWith(dos::fstat(h, &a), EBADF, 6));
}

TEST_F(Names, TimesOutside32BitsFailWithOverflow) {
    std::string f = dir.Write("future", "");
#ifdef _WIN32
    // Past 2038 but within the range of Wine's _stat64.
    struct __utimbuf64 times = {int64_t{3000000000}, int64_t{3000000000}};
    if (::_utime64(f.c_str(), &times) != 0) GTEST_SKIP() << "no 64-bit times here";
#else
    // 1 << 33 is 8589934592, well past 2147483647, the largest signed 32-bit time. The system's
    // call sets it directly.
    struct timespec ts[2] = {{int64_t{1} << 33, 0}, {int64_t{1} << 33, 0}};
    if (::utimensat(AT_FDCWD, f.c_str(), ts, 0) != 0) GTEST_SKIP() << "no 64-bit times here";
#endif
    dos::Stat st;
    // The call must fail as a whole rather than hand back a time cut down to 32 bits.
    EXPECT_TRUE(FailedWith(dos::stat(f.c_str(), &st), EOVERFLOW, 87));
}

TEST_F(Names, UtimeWithoutTimesSetsNow) {
    std::string f = dir.Write("file", "");
    // The file is first dated back to 1970; otherwise a null call that did nothing would still
    // leave a recent time and pass.
    struct dos::UtimBuf old = {100, 200};
    ASSERT_EQ(dos::utime(f.c_str(), &old), 0);
    ASSERT_EQ(dos::utime(f.c_str(), nullptr), 0);
    dos::Stat st;
    ASSERT_EQ(dos::stat(f.c_str(), &st), 0);
    EXPECT_LE(std::abs(st.mtime - static_cast<int32_t>(std::time(nullptr))), 5);
    EXPECT_TRUE(FailedWith(dos::utime(dir.File("missing").c_str(), &old), ENOENT, 2));
}

}  // namespace
