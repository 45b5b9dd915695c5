// Handle-level file calls: open flags, DOS sharing, read, write, seek,
// close, commit, change of length and region locking, as both systems have
// them. What only POSIX can set up is in files_posix_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "support/compat.h"
#include "support/dos_calls.h"
#include "support/temp_dir.h"

namespace {

using dos::kOpenAppend;
using dos::kOpenBinary;
using dos::kOpenCreate;
using dos::kOpenExcl;
using dos::kOpenRdWr;
using dos::kOpenTrunc;
using dos::kOpenWrOnly;
using dos::kShareDenyNo;
using dos::kShareDenyRW;
using dos::kShareDenyWr;

// The read-only access mode has no bit of its own, so a read-only open is one that carries neither
// write flag.
constexpr unsigned kRdOnly = 0;

#ifdef _WIN32
// The system's own numbers: a missing directory on the way is "path not
// found", a read or write that the open mode does not allow is "access
// denied".
constexpr int kDosErrMissingDir = dos::kDosErrPathNotFound;
constexpr int kDosErrWrongMode = dos::kDosErrAccessDenied;
#else
// POSIX reports ENOENT for a missing file and for a missing directory on the way alike, so both
// lead to the same DOS number here.
constexpr int kDosErrMissingDir = dos::kDosErrFileNotFound;
// POSIX answers a read on a write-only descriptor, or a write on a read-only one, with EBADF, the
// same errno a closed descriptor gives.
constexpr int kDosErrWrongMode = dos::kDosErrBadHandle;
#endif

class Files : public ::testing::Test {
  protected:
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialized in declaration
    // order. Only the name is made here; a test that needs the file writes it or opens it with the
    // create flag.
    std::string path = dir.File("data.bin");
};

// --- open flags --------------------------------------------------------------

TEST_F(Files, MissingFileWithoutCreateIsNotFound) {
    EXPECT_TRUE(FailedWith(Open(path, kOpenRdWr), ENOENT, 2));
    // The create flag makes the last component only. The directory "no" does not exist, so the
    // open still fails.
    EXPECT_TRUE(
        FailedWith(Open(dir.File("no/such"), kOpenRdWr | kOpenCreate), ENOENT, kDosErrMissingDir));
}

TEST_F(Files, ExclusiveCreateRefusesAnExistingFile) {
    dir.Write("data.bin", "keep");
    EXPECT_TRUE(FailedWith(Open(path, kOpenRdWr | kOpenCreate | kOpenExcl), EEXIST, 80));
    EXPECT_EQ(dir.Read("data.bin"), "keep");
    std::string fresh = dir.File("fresh");
    // Truncation asked for together with an exclusive create must not turn the making of a new
    // file into an error.
    int h = Open(fresh, kOpenRdWr | kOpenCreate | kOpenExcl | kOpenTrunc);
    ASSERT_GE(h, 0);
    dos::close(h);
}

TEST_F(Files, AppendWritesAtTheEnd) {
    dir.Write("data.bin", "abc");
    int h = Open(path, kOpenWrOnly | kOpenAppend);
    ASSERT_GE(h, 0);
    // Moving to the start first is what proves append mode: a write that honoured the position
    // would leave "dec" instead of "abcde".
    ASSERT_EQ(dos::lseek(h, 0, 0), 0);
    EXPECT_EQ(dos::write(h, "de", 2), 2);
    dos::close(h);
    EXPECT_EQ(dir.Read("data.bin"), "abcde");
}

TEST_F(Files, TruncateEmptiesTheFile) {
    dir.Write("data.bin", "old contents");
    int h = Open(path, kOpenRdWr | kOpenTrunc, kShareDenyWr);
    ASSERT_GE(h, 0);
    // Seeking to the end returns the length, so 0 shows that the file was already empty while the
    // handle was open, not just after the close.
    EXPECT_EQ(dos::lseek(h, 0, 2), 0);
    dos::close(h);
    EXPECT_EQ(dir.Read("data.bin"), "");
}

struct AccessRow {
    unsigned oflag;
    bool canRead;
    bool canWrite;
};

TEST_F(Files, AccessModesAllowWhatTheyName) {
    const AccessRow rows[] = {
        {kRdOnly, true, false}, {kOpenWrOnly, false, true}, {kOpenRdWr, true, true}};
    for (const AccessRow& row : rows) {
        // Writing the file afresh keeps the rows independent, since a row that may write leaves a
        // "q" in it.
        dir.Write("data.bin", "xyz");
        int h = Open(path, row.oflag);
        ASSERT_GE(h, 0);
        char c;
        int r = dos::read(h, &c, 1);
        if (row.canRead) {
            EXPECT_EQ(r, 1);
        } else {
            EXPECT_TRUE(FailedWith(r, EBADF, kDosErrWrongMode)) << row.oflag;
        }
        r = dos::write(h, "q", 1);
        if (row.canWrite) {
            EXPECT_EQ(r, 1);
        } else {
            EXPECT_TRUE(FailedWith(r, EBADF, kDosErrWrongMode)) << row.oflag;
        }
        dos::close(h);
    }
}

// --- sharing -------------------------------------------------------------------

struct ShareRow {
    // The second open is tried while the first handle is still held; secondOpens tells whether it
    // must succeed then.
    unsigned firstOflag, firstShare;
    unsigned secondOflag, secondShare;
    bool secondOpens;
};

// An open succeeds when neither side's access is denied by the other's share mode, so the check
// runs both ways. In the second row the newcomer only reads, which the holder allows, but it
// denies writing to a holder that can write, and is refused. With kShareDenyNo in the third row it
// gets in.
const ShareRow kShareRows[] = {
    {kOpenRdWr, kShareDenyWr, kOpenRdWr, kShareDenyWr, false},
    {kOpenRdWr, kShareDenyWr, kRdOnly, kShareDenyWr, false},
    {kOpenRdWr, kShareDenyWr, kRdOnly, kShareDenyNo, true},
    {kOpenWrOnly, kShareDenyWr, kRdOnly, kShareDenyWr, false},
    {kOpenRdWr, kShareDenyRW, kOpenRdWr, kShareDenyRW, false},
    {kOpenRdWr, kShareDenyRW, kRdOnly, kShareDenyWr, false},
    {kRdOnly, kShareDenyWr, kRdOnly, kShareDenyWr, true},
    {kRdOnly, kShareDenyWr, kOpenRdWr, kShareDenyWr, false},
    {kRdOnly, kShareDenyWr, kOpenWrOnly, kShareDenyRW, false},
    {kOpenRdWr, kShareDenyNo, kOpenRdWr, kShareDenyNo, true},
};

// Open-file-description locks conflict between handles of one process too.
TEST_F(Files, SharingModesBetweenHandles) {
    dir.Write("data.bin", "content");
    for (const ShareRow& row : kShareRows) {
        SCOPED_TRACE(::testing::Message()
                     << "first " << row.firstOflag << "/" << row.firstShare << " second "
                     << row.secondOflag << "/" << row.secondShare);
        int first = Open(path, row.firstOflag, row.firstShare);
        ASSERT_GE(first, 0);
        int second = Open(path, row.secondOflag, row.secondShare);
        if (row.secondOpens) {
            EXPECT_GE(second, 0);
            dos::close(second);
        } else {
            EXPECT_TRUE(FailedWith(second, EACCES, dos::kDosErrSharingViolation));
        }
        // Repeating the same open after this close shows that the first handle alone caused a
        // refusal, and that closing gives up its sharing lock. Both handles must be closed by the
        // end of the pass, or they would disturb the next row.
        ASSERT_EQ(dos::close(first), 0);
        second = Open(path, row.secondOflag, row.secondShare);
        EXPECT_GE(second, 0) << "after the first handle closed";
        dos::close(second);
    }
}

// A refused open must not cut the file that another handle holds.
TEST_F(Files, TruncateWaitsForTheSharingLock) {
    dir.Write("data.bin", "precious");
    int holder = Open(path, kOpenRdWr, kShareDenyWr);
    ASSERT_GE(holder, 0);
    // On POSIX, O_TRUNC empties the file during the open itself, before any lock on the new
    // descriptor can be tried. Truncation therefore has to come after the sharing check, or
    // "precious" would be lost although the call reports failure.
    EXPECT_TRUE(FailedWith(Open(path, kOpenRdWr | kOpenTrunc, kShareDenyWr), EACCES, 32));
    EXPECT_TRUE(
        FailedWith(Open(path, kOpenWrOnly | kOpenCreate | kOpenTrunc, kShareDenyRW), EACCES, 32));
    dos::close(holder);
    EXPECT_EQ(dir.Read("data.bin"), "precious");
}

// --- read and write ------------------------------------------------------------

TEST_F(Files, ReadGivesZeroAtTheEnd) {
    dir.Write("data.bin", "hello");
    int h = Open(path, kRdOnly);
    char buf[16];
    // The buffer is larger than the file, so this is a short read: 5 bytes, not an error. Only the
    // next read, which starts at the end, gives 0.
    EXPECT_EQ(dos::read(h, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(dos::read(h, buf, sizeof buf), 0);
    dos::close(h);
    // Nothing may be opened between the close and this read, because the system could hand out the
    // same handle number again.
    EXPECT_TRUE(FailedWith(dos::read(h, buf, 1), EBADF, 6));
}

// --- seek, length, commit, close ------------------------------------------------

TEST_F(Files, SeekOrigins) {
    dir.Write("data.bin", std::string(100, 'a'));
    int h = Open(path, kOpenRdWr);
    ASSERT_GE(h, 0);
    struct Row {
        int32_t offs;
        int org;
        int32_t result;
    };
    // The rows share one handle and depend on their order, each starting where the last one
    // stopped. Origin 0 counts from the start, 1 from the current position, 2 from the end: 10,
    // then 10 + 5 = 15, then 100 - 10 = 90. Position 200 lies past the end and is allowed; 200 -
    // 300 would be negative and is refused. Origin 3 does not exist.
    const Row rows[] = {{10, 0, 10}, {5, 1, 15},    {0, 1, 15},    {-10, 2, 90},
                        {0, 1, 90},  {200, 0, 200}, {-300, 1, -1}, {0, 3, -1}};
    for (const Row& row : rows) {
        int32_t r = dos::lseek(h, row.offs, row.org);
        EXPECT_EQ(r, row.result) << row.offs << " from " << row.org;
        if (row.result == -1) {
            EXPECT_EQ(errno, EINVAL);
#ifdef _WIN32
            // The system refuses a negative position with its own number.
            EXPECT_EQ(dos::doserrno, row.org == 3 ? 87 : 131);
#else
            EXPECT_EQ(dos::doserrno, 87);
#endif
        }
    }
    dos::close(h);
}

TEST_F(Files, PositionsBeyond2GiBFailWithOverflow) {
    // The system's own calls prepare the file, because its length of 3221225472 bytes is more than
    // the 32-bit positions of the calls under test can express.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
#ifdef _WIN32
    int grown = ::_chsize_s(fd, int64_t{3} << 30);
#else
    // The operand is 64 bits wide before the shift; 3 << 30 does not fit a 32-bit int.
    int grown = ::ftruncate(fd, int64_t{3} << 30);
#endif
    // A file system or a size limit may refuse such a length. That says nothing about the code
    // under test, so the test is skipped; the skip returns at once, hence the close before it.
    if (grown != 0) {
        ::close(fd);
        GTEST_SKIP() << "no sparse 3 GiB file here";
    }
    ::close(fd);
    int h = Open(path, kOpenRdWr, kShareDenyWr);
    ASSERT_GE(h, 0);
    // A known position other than 0 lets the check after the refused seek tell "unchanged" from
    // "reset".
    ASSERT_EQ(dos::lseek(h, 100, 0), 100);
    EXPECT_TRUE(FailedWith(dos::lseek(h, 0, 2), EOVERFLOW, 87));
    EXPECT_EQ(dos::lseek(h, 0, 1), 100) << "a refused seek leaves the position";
    // INT32_MAX itself is still a valid position; a single byte further is the first that
    // overflows.
    ASSERT_EQ(dos::lseek(h, INT32_MAX, 0), INT32_MAX);
    EXPECT_TRUE(FailedWith(dos::lseek(h, 1, 1), EOVERFLOW, 87));
    EXPECT_EQ(dos::lseek(h, 0, 1), INT32_MAX);
    EXPECT_EQ(dos::lseek(h, -INT32_MAX, 1), 0);
    dos::Stat st;
    // The length does not fit either, so both calls must fail rather than hand back a wrapped
    // size.
    EXPECT_TRUE(FailedWith(dos::fstat(h, &st), EOVERFLOW, 87));
    EXPECT_TRUE(FailedWith(dos::stat(path.c_str(), &st), EOVERFLOW, 87));
    dos::close(h);
}

TEST_F(Files, ChsizeExtendsWithZerosAndCutsWithoutMoving) {
    dir.Write("data.bin", "abcdef");
    int h = Open(path, kOpenRdWr);
    // Position 2 lies inside the file at each length used below, 6, 10 and 3, so neither change
    // has a reason to move it.
    ASSERT_EQ(dos::lseek(h, 2, 0), 2);
    EXPECT_EQ(dos::chsize(h, 10), 0);
    EXPECT_EQ(dos::lseek(h, 0, 1), 2);
    // The explicit count of 10 is needed: without it the string would end at the first zero byte
    // and hold just "abcdef".
    EXPECT_EQ(dir.Read("data.bin"), std::string("abcdef\0\0\0\0", 10));
    EXPECT_EQ(dos::chsize(h, 3), 0);
    EXPECT_EQ(dos::lseek(h, 0, 1), 2);
    EXPECT_EQ(dir.Read("data.bin"), "abc");
    EXPECT_TRUE(FailedWith(dos::chsize(h, -1), EINVAL, 87));
    dos::close(h);
    int ro = Open(path, kRdOnly);
    // Asking for length 0 makes a wrongly accepted call visible, as the final read would then find
    // an empty file. Only the return value is checked, not the error numbers.
    EXPECT_EQ(dos::chsize(ro, 0), -1);
    dos::close(ro);
    EXPECT_EQ(dir.Read("data.bin"), "abc");
}

TEST_F(Files, CommitAndCloseReportBadHandles) {
    int h = Open(path, kOpenRdWr | kOpenCreate);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::write(h, "x", 1), 1);
    EXPECT_EQ(dos::commit(h), 0);
    EXPECT_EQ(dos::close(h), 0);
    EXPECT_TRUE(FailedWith(dos::commit(h), EBADF, 6));
    EXPECT_TRUE(FailedWith(dos::close(h), EBADF, 6));
}

TEST_F(Files, CommitOfAPipeSucceeds) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // On POSIX, fsync refuses a pipe with EINVAL because there is nothing to flush to disk. Commit
    // has to count that as success.
    EXPECT_EQ(dos::commit(fds[1]), 0);
    ::close(fds[0]);
    ::close(fds[1]);
}

// --- region locking -----------------------------------------------------------------

// A handle that holds a sharing lock can lock and unlock regions without
// giving up its sharing lock.
TEST_F(Files, RegionLocksLeaveTheSharingLock) {
    dir.Write("data.bin", std::string(100, 'a'));
    int h = Open(path, kOpenRdWr, kShareDenyWr);
    ASSERT_GE(h, 0);
    // Regions start at the current position, so the 100 bytes locked next are the whole file.
    ASSERT_EQ(dos::lseek(h, 0, 0), 0);
    EXPECT_EQ(dos::locking(h, dos::kLockNoWait, 100), 0);
    EXPECT_EQ(dos::locking(h, dos::kLockUnlock, 100), 0);
    // Had the unlock also dropped the sharing lock, this second open would succeed.
    EXPECT_TRUE(FailedWith(Open(path, kOpenRdWr, kShareDenyWr), EACCES, 32));
    dos::close(h);
}

TEST_F(Files, LockingRejectsBadArguments) {
    dir.Write("data.bin", "abc");
    int h = Open(path, kOpenRdWr);
    EXPECT_TRUE(FailedWith(dos::locking(h, 5, 1), EINVAL, 87));
    EXPECT_TRUE(FailedWith(dos::locking(h, -1, 1), EINVAL, 87));
    EXPECT_TRUE(FailedWith(dos::locking(h, dos::kLockNoWait, -1), EINVAL, 87));
    dos::close(h);
    // Mode and length are valid this time, so only the closed handle can cause the failure.
    EXPECT_TRUE(FailedWith(dos::locking(h, dos::kLockNoWait, 1), EBADF, 6));
}

}  // namespace
