// The table of DOS services and the errno-to-DOS error mapping.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/dos.h"

namespace {

// Read during static initialisation: the table must already hold the
// platform's entries then, whatever the order of the units.
const bool tableReadyAtStart = dos::services.read != nullptr && dos::services.malloc != nullptr &&
                               dos::services_default.write != nullptr;

TEST(Services, TableIsConstantInitialised) {
    EXPECT_TRUE(tableReadyAtStart);
}

TEST(Services, LiveTableStartsAsTheDefault) {
    EXPECT_EQ(std::memcmp(&dos::services, &dos::services_default, sizeof dos::services), 0);
}

struct ErrorRow {
    int err;
    int dos;
};

const ErrorRow kErrorRows[] = {
    {0, 0},       {ENOENT, 2},     {ENOTDIR, 3},  {EMFILE, 4},  {ENFILE, 4},
    {EACCES, 5},  {EPERM, 5},      {EROFS, 5},    {EISDIR, 5},  {EBADF, 6},
    {ENOMEM, 8},  {EXDEV, 17},     {EDEADLK, 33}, {ENOSPC, 39}, {EEXIST, 80},
    {EINVAL, 87}, {EOVERFLOW, 87}, {ERANGE, 87},  {EIO, 31},
};

TEST(Services, ErrnoMapsToTheDosErrorNumber) {
    for (const ErrorRow& row : kErrorRows) {
        EXPECT_EQ(dos::dos_error_for(row.err), row.dos) << "errno " << row.err;
    }
}

TEST(Services, UnknownErrnoIsAGeneralFailure) {
#ifdef EHOSTDOWN
    EXPECT_EQ(dos::dos_error_for(EHOSTDOWN), 31);
#endif
    EXPECT_EQ(dos::dos_error_for(99999), 31);
}

TEST(Services, SetErrorSetsBothNumbers) {
    for (const ErrorRow& row : kErrorRows) {
        errno = -1;
        dos::doserrno = -1;
        dos::set_error(row.err);
        EXPECT_EQ(errno, row.err);
        EXPECT_EQ(dos::doserrno, row.dos) << "errno " << row.err;
    }
}

TEST(Services, EntryPointsCallTheLiveTable) {
    dos::Services saved = dos::services;
    dos::services.close = [](int) -> int {
        dos::set_error(EBADF);
        return -1;
    };
    int r = dos::close(12345);
    int err = errno;
    dos::services = saved;
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err, EBADF);
    EXPECT_EQ(dos::doserrno, 6);
}

}  // namespace
