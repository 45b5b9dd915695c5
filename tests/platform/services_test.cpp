// The table of DOS services and the errno-to-DOS error mapping.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "platform/dos.h"
#include "support/service_guard.h"

namespace {

// Read during static initialisation: the table must already hold the
// platform's entries then, whatever the order of the units.
const bool tableReadyAtStart = dos::services.read != nullptr && dos::services.malloc != nullptr &&
                               dos::services_default.write != nullptr;

// The flag was computed before main, so a table filled by a dynamic initialiser of a later unit
// would have left it false.
TEST(Services, TableIsConstantInitialised) {
    EXPECT_TRUE(tableReadyAtStart);
}

// Comparing the bytes covers every member without naming any, and also fails if a test that ran
// earlier left a replacement in the live table.
TEST(Services, LiveTableStartsAsTheDefault) {
    EXPECT_EQ(std::memcmp(&dos::services, &dos::services_default, sizeof dos::services), 0);
}

struct ErrorRow {
    int err;
    int dos;
};

// The mapping can't be reversed: EACCES, EPERM, EROFS and EISDIR all give 5. EIO gives 31, the
// same number an unknown errno gets.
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
        // No row holds -1, so even the {0, 0} row shows that both numbers were really stored.
        errno = -1;
        dos::doserrno = -1;
        dos::set_error(row.err);
        EXPECT_EQ(errno, row.err);
        EXPECT_EQ(dos::doserrno, row.dos) << "errno " << row.err;
    }
}

TEST(Services, EntryPointsCallTheLiveTable) {
    int r = 0;
    int err = 0;
    {
        ServiceGuard guard;
        dos::services.close = [](int) -> int {
            dos::set_error(EBADF);
            return -1;
        };
        r = dos::close(12345);
        // Copied before the guard's destructor and the checks run, since either may change errno.
        // The DOS number is read after the block, so it has to outlast the guard.
        err = errno;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err, EBADF);
    EXPECT_EQ(dos::doserrno, 6);
}

// The walk starts from null and ends at null, each name leading to the next. Dividing the sizes
// counts the members only while the table holds nothing but function pointers of one size.
TEST(Services, EveryServiceHasOneNameAndIsFoundByIt) {
    std::set<std::string> names;
    for (const char* name = dos::next_service_call(nullptr); name != nullptr;
         name = dos::next_service_call(name)) {
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        EXPECT_NE(dos::service_call(name), nullptr) << name;
    }
    // One name for every member of the table.
    EXPECT_EQ(names.size(), sizeof(dos::Services) / sizeof(dos::ServiceCall));
    EXPECT_EQ(names.count("sopen"), 1u);
    EXPECT_EQ(names.count("getdcwd"), 1u);
}

TEST(Services, UnknownNamesAreRefused) {
    EXPECT_EQ(dos::service_call("no such service"), nullptr);
    EXPECT_EQ(dos::service_call(nullptr), nullptr);
    EXPECT_EQ(dos::next_service_call("no such service"), nullptr);
    ServiceGuard guard;
    // The entry passed is a real one, so the name alone can be the reason for the refusal.
    EXPECT_EQ(dos::set_service_call("no such service", dos::service_call("close")), -1);
    EXPECT_EQ(dos::set_service_call(nullptr, dos::service_call("close")), -1);
}

int RefusedClose(int) {
    dos::set_error(EBADF);
    return -1;
}

TEST(Services, AServiceIsReplacedAndRestoredByName) {
    ServiceGuard guard;
    // The cast only erases the type for storage: the function must have the exact signature of the
    // member it replaces, because dos::close calls it through that type.
    ASSERT_EQ(dos::set_service_call("close", reinterpret_cast<dos::ServiceCall>(RefusedClose)), 0);
    EXPECT_EQ(dos::services.close, RefusedClose);
    EXPECT_EQ(dos::service_call("close"), reinterpret_cast<dos::ServiceCall>(RefusedClose));
    EXPECT_EQ(dos::close(12345), -1);
    EXPECT_EQ(errno, EBADF);
    // Null puts the platform's own entry back.
    ASSERT_EQ(dos::set_service_call("close", nullptr), 0);
    EXPECT_EQ(dos::services.close, dos::services_default.close);
}

}  // namespace
