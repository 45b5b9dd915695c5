// The local time zone's offsets from UTC on Windows. Without TZ the zone is
// the system's: the tests put zones of their own in its place through the
// system-call table (the zone, its rules for a year, the conversion of a UTC
// time). With TZ in the run-time library's own form the zone is the
// library's. Built for Windows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dos.h"
#include "support/os_guard.h"

namespace {

constexpr int64_t kJuly15 = 1784116800;       // 2026-07-15 12:00:00 UTC
constexpr int64_t kJanuary15 = 1768478400;    // 2026-01-15 12:00:00 UTC
constexpr int64_t kNewYearsEve = 1798759800;  // 2026-12-31 23:30:00 UTC

// The zone that the fake calls give: minutes west of UTC as Windows counts
// them, the summer bias, whether there is summer time, and the local time's
// distance from UTC at the moment asked about.
struct FakeZone {
    LONG bias;
    LONG daylightBias;
    bool summerTime;
    int localMinutes;
};
FakeZone zone;
USHORT yearAsked = 0;

DWORD FakeGetZone(PDYNAMIC_TIME_ZONE_INFORMATION info) {
    *info = {};
    info->Bias = zone.bias;
    info->DaylightBias = zone.daylightBias;
    return TIME_ZONE_ID_UNKNOWN;
}
BOOL FakeRulesForYear(USHORT year, PDYNAMIC_TIME_ZONE_INFORMATION, LPTIME_ZONE_INFORMATION rules) {
    yearAsked = year;
    *rules = {};
    rules->Bias = zone.bias;
    rules->StandardBias = 0;
    rules->DaylightBias = zone.daylightBias;
    if (zone.summerTime) {
        rules->StandardDate.wMonth = 10;
        rules->DaylightDate.wMonth = 3;
    }
    return TRUE;
}
BOOL FakeToLocal(const TIME_ZONE_INFORMATION*, const SYSTEMTIME* utc, LPSYSTEMTIME local) {
    FILETIME ft;
    if (!SystemTimeToFileTime(utc, &ft)) return FALSE;
    ULARGE_INTEGER ticks;
    ticks.LowPart = ft.dwLowDateTime;
    ticks.HighPart = ft.dwHighDateTime;
    ticks.QuadPart += static_cast<int64_t>(zone.localMinutes) * 60 * 10000000;
    ft.dwLowDateTime = ticks.LowPart;
    ft.dwHighDateTime = ticks.HighPart;
    return FileTimeToSystemTime(&ft, local);
}

class WindowsZone : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz = tz != nullptr;
        if (hadTz) savedTz = tz;
    }
    void TearDown() override {
        _putenv_s("TZ", hadTz ? savedTz.c_str() : "");
        dos::tzset();
    }
    void UseSystemZone(const FakeZone& fake) {
        _putenv_s("TZ", "");
        dos::tzset();
        zone = fake;
        dos::os.GetDynamicTimeZoneInformation = FakeGetZone;
        dos::os.GetTimeZoneInformationForYear = FakeRulesForYear;
        dos::os.SystemTimeToTzSpecificLocalTime = FakeToLocal;
    }
    OsGuard guard;
    bool hadTz = false;
    std::string savedTz;
};

TEST_F(WindowsZone, TheSystemZoneGivesTheOffsetNowAndTheLeastOfTheYear) {
    struct Row {
        const char* name;
        int64_t t;
        FakeZone fake;
        int32_t current;
        int32_t least;
        USHORT year;
    };
    const Row rows[] = {
        {"Berlin in summer", kJuly15, {-60, -60, true, 120}, 7200, 3600, 2026},
        {"Berlin in winter", kJanuary15, {-60, -60, true, 60}, 3600, 3600, 2026},
        {"New York in summer", kJuly15, {300, -60, true, -240}, -14400, -18000, 2026},
        {"New York in winter", kJanuary15, {300, -60, true, -300}, -18000, -18000, 2026},
        {"Lord Howe in January", kJanuary15, {-630, -30, true, 660}, 39600, 37800, 2026},
        {"Kolkata", kJuly15, {-330, 0, false, 330}, 19800, 19800, 2026},
        // Local time is already in the next year: its rules are asked for.
        {"Berlin at the turn of the year", kNewYearsEve, {-60, -60, true, 60}, 3600, 3600, 2027},
        {"New York at the turn of the year",
         kNewYearsEve,
         {300, -60, true, -300},
         -18000,
         -18000,
         2026},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UseSystemZone(row.fake);
        dos::ZoneOffsets offsets{-1, -1};
        ASSERT_EQ(dos::zone_offsets(row.t, &offsets), 0);
        EXPECT_EQ(offsets.current, row.current);
        EXPECT_EQ(offsets.standard, row.least);
        EXPECT_EQ(yearAsked, row.year);
    }
}

TEST_F(WindowsZone, ASystemThatCannotTellFailsTheService) {
    UseSystemZone({-60, -60, true, 120});
    dos::os.GetDynamicTimeZoneInformation = [](PDYNAMIC_TIME_ZONE_INFORMATION) -> DWORD {
        return TIME_ZONE_ID_INVALID;
    };
    dos::ZoneOffsets offsets{-1, -1};
    EXPECT_EQ(dos::zone_offsets(kJuly15, &offsets), -1);
    EXPECT_EQ(errno, EINVAL);

    UseSystemZone({-60, -60, true, 120});
    dos::os.GetTimeZoneInformationForYear = [](USHORT, PDYNAMIC_TIME_ZONE_INFORMATION,
                                               LPTIME_ZONE_INFORMATION) -> BOOL { return FALSE; };
    EXPECT_EQ(dos::zone_offsets(kJuly15, &offsets), -1);
    EXPECT_EQ(offsets.current, -1);
}

// The system's own zone, unfaked: whatever it is, its least offset of the
// year is not above the current one.
TEST_F(WindowsZone, TheRealSystemZoneAnswers) {
    _putenv_s("TZ", "");
    dos::tzset();
    dos::ZoneOffsets offsets{};
    ASSERT_EQ(dos::zone_offsets(kJuly15, &offsets), 0);
    EXPECT_LE(offsets.standard, offsets.current);
}

// TZ in the library's form: the library's zone, with its rules of summer
// time (those of the United States), and the system's calls not asked.
TEST_F(WindowsZone, ATzValueInTheLibrarysFormIsTheZone) {
    struct Row {
        const char* tz;
        int64_t t;
        int32_t current;
        int32_t least;
    };
    const Row rows[] = {
        {"CET-1CEST", kJuly15, 7200, 3600},
        {"CET-1CEST", kJanuary15, 3600, 3600},
        {"EST5EDT", kJuly15, -14400, -18000},
        {"IST-5:30", kJuly15, 19800, 19800},
        {"UTC0", kJuly15, 0, 0},
        {"UTC", kJuly15, 0, 0},
    };
    dos::os.GetDynamicTimeZoneInformation = [](PDYNAMIC_TIME_ZONE_INFORMATION) -> DWORD {
        ADD_FAILURE() << "the system's zone was asked";
        return TIME_ZONE_ID_INVALID;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tz);
        _putenv_s("TZ", row.tz);
        dos::tzset();
        dos::ZoneOffsets offsets{-1, -1};
        ASSERT_EQ(dos::zone_offsets(row.t, &offsets), 0);
        EXPECT_EQ(offsets.current, row.current);
        EXPECT_EQ(offsets.standard, row.least);
    }
}

}  // namespace
