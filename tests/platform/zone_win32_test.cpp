// The local time zone on Windows. Without TZ the zone is the system's: the
// tests put zones of their own in its place through the system-call table
// (the zone and its rules for each year, as Windows keeps them; the
// conversion of a UTC time stays the system's). TZ counts only in the
// run-time library's own form without summer time; any other TZ cannot be
// read. Built for Windows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/dos.h"
#include "platform/windows_zones.h"
#include "support/os_guard.h"
#include "support/windows_zone_texts.h"

namespace {

constexpr int64_t kJuly15 = 1784116800;       // 2026-07-15 12:00:00 UTC
constexpr int64_t kJanuary15 = 1768478400;    // 2026-01-15 12:00:00 UTC
constexpr int64_t kNewYearsEve = 1798759800;  // 2026-12-31 23:30:00 UTC
constexpr int64_t kNewYear2026 = 1767268800;  // 2026-01-01 12:00:00 UTC
constexpr int64_t kDay = 86400;

// The years whose rules the half asked for.
std::set<USHORT> yearsAsked;
BOOL CountingRulesForYear(USHORT year, PDYNAMIC_TIME_ZONE_INFORMATION zone,
                          LPTIME_ZONE_INFORMATION rules) {
    yearsAsked.insert(year);
    return windows_zones::FakeRulesForYear(year, zone, rules);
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
    static void UseSystemZone(const char* name) {
        _putenv_s("TZ", "");
        dos::tzset();
        ASSERT_TRUE(windows_zones::UseSystemZone(name)) << name;
        dos::os.GetTimeZoneInformationForYear = CountingRulesForYear;
        yearsAsked.clear();
    }
    OsGuard guard;
    bool hadTz = false;
    std::string savedTz;
};

TEST_F(WindowsZone, TheSystemZoneGivesTheOffsetNowAndTheStandardOne) {
    struct Row {
        const char* zone;
        int64_t t;
        int32_t current;
        int32_t standard;
        USHORT localYear;
    };
    const Row rows[] = {
        {"Europe/Berlin", kJuly15, 7200, 3600, 2026},
        {"Europe/Berlin", kJanuary15, 3600, 3600, 2026},
        {"America/New_York", kJuly15, -14400, -18000, 2026},
        {"America/New_York", kJanuary15, -18000, -18000, 2026},
        {"Australia/Lord_Howe", kJanuary15, 39600, 37800, 2026},
        {"Asia/Kolkata", kJuly15, 19800, 19800, 2026},
        // Local time is already in the next year: its rules are asked for.
        {"Europe/Berlin", kNewYearsEve, 3600, 3600, 2027},
        {"America/New_York", kNewYearsEve, -18000, -18000, 2026},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " at " + std::to_string(row.t));
        UseSystemZone(row.zone);
        dos::ZoneOffsets offsets{-1, -1};
        ASSERT_EQ(dos::zone_offsets(row.t, &offsets), 0);
        EXPECT_EQ(offsets.current, row.current);
        EXPECT_EQ(offsets.standard, row.standard);
        EXPECT_EQ(yearsAsked.count(row.localYear), 1u);
        EXPECT_LE(yearsAsked.size(), 4u);
    }
}

// On every day of 2026 a zone whose law did not change has its winter
// offset as the standard one, so "dst" gives the shift of its summer time
// and nothing else, as it did when the standard offset was the least of
// the local year.
TEST_F(WindowsZone, EveryDayOf2026HasTheZonesOwnStandardOffset) {
    const struct {
        const char* zone;
        int32_t standard;
        int32_t shift;
    } zones[] = {{"Europe/Berlin", 3600, 3600},
                 {"Europe/Dublin", 0, 3600},
                 {"America/New_York", -18000, 3600},
                 {"Australia/Lord_Howe", 37800, 1800},
                 {"Australia/Sydney", 36000, 3600},
                 {"Asia/Kolkata", 19800, 0},
                 {"UTC", 0, 0}};
    for (const auto& z : zones) {
        SCOPED_TRACE(z.zone);
        UseSystemZone(z.zone);
        for (int day = 0; day < 365; ++day) {
            dos::ZoneOffsets offsets{-1, -1};
            ASSERT_EQ(dos::zone_offsets(kNewYear2026 + day * kDay, &offsets), 0) << "day " << day;
            EXPECT_EQ(offsets.standard, z.standard) << "day " << day;
            EXPECT_TRUE(offsets.current == z.standard || offsets.current == z.standard + z.shift)
                << "day " << day << ": " << offsets.current;
        }
    }
}

TEST_F(WindowsZone, ASystemThatCannotTellFailsTheService) {
    UseSystemZone("Europe/Berlin");
    dos::os.GetDynamicTimeZoneInformation = [](PDYNAMIC_TIME_ZONE_INFORMATION) -> DWORD {
        return TIME_ZONE_ID_INVALID;
    };
    dos::ZoneOffsets offsets{-1, -1};
    EXPECT_EQ(dos::zone_offsets(kJuly15, &offsets), -1);
    EXPECT_EQ(errno, EINVAL);
    const dos::Zone& zone = dos::local_zone();
    EXPECT_STREQ(zone.problem, "cannot be read");
    EXPECT_STREQ(zone.subject, "the system's time zone");
    EXPECT_EQ(zone.tz, nullptr);

    UseSystemZone("Europe/Berlin");
    dos::os.GetTimeZoneInformationForYear = [](USHORT, PDYNAMIC_TIME_ZONE_INFORMATION,
                                               LPTIME_ZONE_INFORMATION) -> BOOL { return FALSE; };
    EXPECT_EQ(dos::zone_offsets(kJuly15, &offsets), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(offsets.current, -1);
}

// The system's zone is named by its key name, else by its standard name.
TEST_F(WindowsZone, TheSystemZoneIsNamedByItsKeyName) {
    UseSystemZone("Europe/Berlin");
    EXPECT_STREQ(dos::local_zone().name, "Europe/Berlin");
    EXPECT_EQ(dos::local_zone().problem, nullptr);
    dos::os.GetDynamicTimeZoneInformation = [](PDYNAMIC_TIME_ZONE_INFORMATION info) -> DWORD {
        *info = {};
        wcscpy(info->StandardName, L"W. Europe Standard Time");
        return TIME_ZONE_ID_UNKNOWN;
    };
    dos::tzset();
    EXPECT_STREQ(dos::local_zone().name, "W. Europe Standard Time");
    dos::os.GetDynamicTimeZoneInformation = [](PDYNAMIC_TIME_ZONE_INFORMATION info) -> DWORD {
        *info = {};
        return TIME_ZONE_ID_UNKNOWN;
    };
    dos::tzset();
    EXPECT_STREQ(dos::local_zone().name, "local time");
}

// The system's own zone, unfaked: whatever it is, its standard offset is
// not above the current one.
TEST_F(WindowsZone, TheRealSystemZoneAnswers) {
    _putenv_s("TZ", "");
    dos::tzset();
    dos::ZoneOffsets offsets{};
    ASSERT_EQ(dos::zone_offsets(kJuly15, &offsets), 0);
    EXPECT_LE(offsets.standard, offsets.current);
    EXPECT_EQ(dos::local_zone().problem, nullptr);
}

// TZ in the library's form without summer time: the zone is TZ's, its
// offset the one it gives, and the system's calls are not asked.
TEST_F(WindowsZone, ATzValueInTheLibrarysFormIsTheZone) {
    struct Row {
        const char* tz;
        int32_t offset;
    };
    const Row rows[] = {
        {"EST5", -18000}, {"EST+5", -18000},      {"IST-5:30", 19800}, {"UTC0", 0},
        {"JST-9", 32400}, {"ABC-5:30:15", 19815}, {"XYZ24", -86400},   {"NST3:30", -12600},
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
        ASSERT_EQ(dos::zone_offsets(kJuly15, &offsets), 0);
        EXPECT_EQ(offsets.current, row.offset);
        EXPECT_EQ(offsets.standard, row.offset);
        EXPECT_STREQ(dos::local_zone().name, row.tz);
        EXPECT_EQ(dos::local_zone().tz, nullptr);
    }
}

// Any other TZ: a summer name (which the library keeps by the dates of the
// United States, whatever rule follows it), a zone name, a name without an
// offset, an offset beyond a day. The system's zone is not asked either.
TEST_F(WindowsZone, AnyOtherTzCannotBeRead) {
    const std::string& form = kTzNotTheForm;
    const std::string& summer = kTzSummerTime;
    struct Row {
        const char* tz;
        const std::string* problem;
    };
    const Row rows[] = {
        {"CET-1CEST", &summer},
        {"CET-1CEST,M3.5.0,M10.5.0/3", &summer},
        {"EST5EDT", &summer},
        {"Europe/Berlin", &form},
        {":Europe/Berlin", &form},
        {"UTC", &form},
        {"EST", &form},
        {"XYZ+99", &form},
        {"XYZ25", &form},
        {"EST5:60", &form},
        {"ES5", &form},
        {"EST5,M3.2.0,M11.1.0", &form},
        {"EST5 ", &form},
    };
    dos::os.GetDynamicTimeZoneInformation = [](PDYNAMIC_TIME_ZONE_INFORMATION) -> DWORD {
        ADD_FAILURE() << "the system's zone was asked";
        return TIME_ZONE_ID_INVALID;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tz);
        _putenv_s("TZ", row.tz);
        dos::tzset();
        const dos::Zone& zone = dos::local_zone();
        ASSERT_NE(zone.problem, nullptr);
        EXPECT_EQ(zone.problem, *row.problem);
        EXPECT_STREQ(zone.tz, row.tz);
        dos::ZoneOffsets offsets{-1, -1};
        errno = 0;
        EXPECT_EQ(dos::zone_offsets(kJuly15, &offsets), -1);
        EXPECT_EQ(errno, EINVAL);
    }
}

}  // namespace
