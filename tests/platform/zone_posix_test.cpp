// The local time zone's offsets from UTC on POSIX: the C library's zone, as
// TZ names it, at a fixed moment, in zones on both sides of Greenwich, with
// and without summer time, with a half-hour shift, and with data that call
// winter time the shifted one (Dublin).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/dos.h"

namespace {

constexpr int64_t kJuly15 = 1784116800;                // 2026-07-15 12:00:00 UTC
constexpr int64_t kJanuary15 = 1768478400;             // 2026-01-15 12:00:00 UTC
constexpr int64_t kEuropeSpringsForward = 1774746000;  // 2026-03-29 01:00:00 UTC

// Sets TZ for one test and puts the old value back afterwards.
class ZoneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz = tz != nullptr;
        if (hadTz) savedTz = tz;
        if (::access("/usr/share/zoneinfo/Europe/Dublin", R_OK) != 0)
            GTEST_SKIP() << "no time zone data in /usr/share/zoneinfo (package tzdata)";
    }
    void TearDown() override {
        if (hadTz)
            ::setenv("TZ", savedTz.c_str(), 1);
        else
            ::unsetenv("TZ");
        dos::tzset();
    }
    static void UseZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        dos::tzset();
    }
    bool hadTz = false;
    std::string savedTz;
};

struct ZoneCase {
    const char* zone;
    int64_t t;
    int32_t current;
    int32_t least;
};

TEST_F(ZoneTest, CurrentAndLeastOffsetOfTheYear) {
    const ZoneCase cases[] = {
        {"Europe/Berlin", kJuly15, 7200, 3600},
        {"Europe/Berlin", kJanuary15, 3600, 3600},
        {"Europe/Berlin", kEuropeSpringsForward - 1, 3600, 3600},
        {"Europe/Berlin", kEuropeSpringsForward, 7200, 3600},
        {"Europe/Dublin", kJuly15, 3600, 0},
        {"Europe/Dublin", kJanuary15, 0, 0},
        {"America/New_York", kJuly15, -14400, -18000},
        {"America/New_York", kJanuary15, -18000, -18000},
        // Summer in January: 11:00 against 10:30 in winter.
        {"Australia/Lord_Howe", kJanuary15, 39600, 37800},
        {"Australia/Lord_Howe", kJuly15, 37800, 37800},
        {"UTC", kJuly15, 0, 0},
        {"Asia/Kolkata", kJuly15, 19800, 19800},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.t));
        UseZone(c.zone);
        dos::ZoneOffsets offsets{-1, -1};
        ASSERT_EQ(dos::zone_offsets(c.t, &offsets), 0);
        EXPECT_EQ(offsets.current, c.current);
        EXPECT_EQ(offsets.least, c.least);
    }
}

// A time that the calendar cannot hold has no local time: the service fails
// and says why instead of making offsets up.
TEST_F(ZoneTest, ATimeBeyondTheCalendarFails) {
    UseZone("Europe/Berlin");
    dos::ZoneOffsets offsets{-1, -1};
    errno = 0;
    EXPECT_EQ(dos::zone_offsets(std::numeric_limits<int64_t>::max(), &offsets), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(offsets.current, -1);
}

}  // namespace
