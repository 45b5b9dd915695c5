// The system-call table and the errno-to-DOS error mapping.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/dos.h"
#include "support/sys_guard.h"

namespace {

// Read during static initialisation: the table must already hold the
// platform's entries then, whatever the order of the units.
const bool tableReadyAtStart =
    dos::sys.read != nullptr && dos::sys.malloc != nullptr && dos::sys_default.write != nullptr;

// Only a value computed before main can show this; by the time a test body runs, dynamic
// initialisers would have filled the table as well.
TEST(Syscalls, TableIsConstantInitialised) {
    EXPECT_TRUE(tableReadyAtStart);
}

TEST(Syscalls, LiveTableStartsAsTheDefault) {
    EXPECT_EQ(std::memcmp(&dos::sys, &dos::sys_default, sizeof dos::sys), 0);
}

struct ErrorRow {
    int err;
    int dos;
};

// Rows may share a DOS number, as EMFILE and ENFILE share 4, so a test can't get back from it to
// the errno.
const ErrorRow kErrorRows[] = {
    {0, 0},       {ENOENT, 2},     {ENOTDIR, 3},  {EMFILE, 4},  {ENFILE, 4},
    {EACCES, 5},  {EPERM, 5},      {EROFS, 5},    {EISDIR, 5},  {EBADF, 6},
    {ENOMEM, 8},  {EXDEV, 17},     {EDEADLK, 33}, {ENOSPC, 39}, {EEXIST, 80},
    {EINVAL, 87}, {EOVERFLOW, 87}, {ERANGE, 87},  {EIO, 31},
};

TEST(Syscalls, ErrnoMapsToTheDosErrorNumber) {
    for (const ErrorRow& row : kErrorRows) {
        EXPECT_EQ(dos::dos_error_for(row.err), row.dos) << "errno " << row.err;
    }
}

TEST(Syscalls, UnknownErrnoIsAGeneralFailure) {
#ifdef EHOSTDOWN
    EXPECT_EQ(dos::dos_error_for(EHOSTDOWN), 31);
#endif
    // No row has this number, so the result comes from the fallback.
    EXPECT_EQ(dos::dos_error_for(99999), 31);
}

TEST(Syscalls, SetErrorSetsBothNumbers) {
    for (const ErrorRow& row : kErrorRows) {
        // Both start from a value found in no row; a call that stored nothing would fail even for
        // {0, 0}.
        errno = -1;
        dos::doserrno = -1;
        dos::set_error(row.err);
        EXPECT_EQ(errno, row.err);
        EXPECT_EQ(dos::doserrno, row.dos) << "errno " << row.err;
    }
}

TEST(Syscalls, EntryPointsCallTheLiveTable) {
    int r = 0;
    int err = 0;
    {
        SysGuard guard;
        // A lambda without captures converts to the plain function pointer that the table holds.
        dos::sys.close = [](int) -> int {
            dos::set_error(EBADF);
            return -1;
        };
        // With the replacement in place the number 12345 never reaches the system; -1 and EBADF
        // come from the lambda.
        r = dos::close(12345);
        err = errno;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err, EBADF);
    EXPECT_EQ(dos::doserrno, 6);
}

}  // namespace
