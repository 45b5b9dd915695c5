// The local time zone for the Win32 half. The run-time library's own zone
// (_tzset) understands only one form of TZ, a three-letter name and the
// hours west of UTC ("EST5", "UTC0"): a summer name after it ("CET-1CEST")
// it keeps by the dates of the United States whatever rule follows, and a
// zone name ("Europe/Berlin") it misreads. So TZ counts only in that form
// without summer time, any other TZ cannot be read, and without TZ the zone
// is the system's, with the rules the system has for each year.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/wide.h"
#include "platform/win32/win32.h"

namespace dos {
namespace {

constexpr int64_t kDay = int64_t{24} * 60 * 60;
constexpr char kSystemZone[] = "the system's time zone";
constexpr char kUnnamed[] = "local time";
constexpr char kNotTheForm[] =
    "is not of the form the C run-time library reads (such as EST5 or UTC0); clear TZ to use "
    "the system's time zone";
constexpr char kSummerTime[] =
    "names a summer time, which the C run-time library would keep by the dates of the United "
    "States; clear TZ to use the system's time zone";
// The years a SYSTEMTIME holds.
constexpr int64_t kFirstYear = 1601;
constexpr int64_t kLastYear = 30827;

struct State {
    bool read = false;  // local_zone has read the zone since the last tzset
    Zone zone{};
    bool fromTz = false;  // the zone is TZ's, with this offset east of UTC
    int32_t tzOffset = 0;
    char name[128 * 3 + 1] = {};  // the system zone's key name in UTF-8
};
State state;

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// One to two digits, at most `limit`.
bool TakeNumber(const char** p, int limit, int* value) {
    int v = 0;
    int n = 0;
    for (; n < 2 && IsDigit((*p)[n]); ++n) v = v * 10 + ((*p)[n] - '0');
    if (n == 0 || IsDigit((*p)[n]) || v > limit) return false;
    *p += n;
    *value = v;
    return true;
}

// TZ in the library's form without summer time: three letters, then the
// hours west of UTC ([+-]hh[:mm[:ss]], hours 0 to 24), and nothing else.
// Null, with the offset east of UTC; else why the form is not that.
const char* ReadLibraryForm(const char* tz, int32_t* east) {
    for (int i = 0; i < 3; ++i)
        if (!IsAsciiLetter(tz[i])) return kNotTheForm;
    const char* p = tz + 3;
    const int sign = *p == '-' ? -1 : 1;
    if (*p == '+' || *p == '-') ++p;
    int parts[3] = {0, 0, 0};  // hours, minutes, seconds
    if (!TakeNumber(&p, 24, &parts[0])) return kNotTheForm;
    for (int i = 1; i < 3 && *p == ':'; ++i) {
        ++p;
        if (!TakeNumber(&p, 59, &parts[i])) return kNotTheForm;
    }
    if (IsAsciiLetter(*p)) return kSummerTime;
    if (*p != '\0') return kNotTheForm;
    *east = -sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    return nullptr;
}

// The system zone's name: its key name, else its standard name.
const char* SystemZoneName(const DYNAMIC_TIME_ZONE_INFORMATION& zone) {
    const WCHAR* wide = zone.TimeZoneKeyName[0] != 0 ? zone.TimeZoneKeyName : zone.StandardName;
    const size_t length = wcsnlen(wide, sizeof zone.TimeZoneKeyName / sizeof(WCHAR));
    if (length == 0) return kUnnamed;
    const std::string utf8 = utf16_to_utf8(reinterpret_cast<const char16_t*>(wide), length);
    std::snprintf(state.name, sizeof state.name, "%s", utf8.c_str());
    return state.name;
}

// The UTC calendar day and time of `t`, as a SYSTEMTIME; false for a time
// whose year a SYSTEMTIME cannot hold.
bool UtcSystemTime(int64_t t, SYSTEMTIME* st) {
    int64_t days = t / kDay;
    int64_t secs = t % kDay;
    if (secs < 0) {
        secs += kDay;
        --days;
    }
    // Days since 1970-01-01 to a civil date, in eras of 400 years that
    // begin on 1 March.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < kFirstYear || year > kLastYear) return false;
    *st = SYSTEMTIME{};
    st->wYear = static_cast<WORD>(year);
    st->wMonth = static_cast<WORD>(month);
    st->wDay = static_cast<WORD>(day);
    st->wHour = static_cast<WORD>(secs / 3600);
    st->wMinute = static_cast<WORD>(secs / 60 % 60);
    st->wSecond = static_cast<WORD>(secs % 60);
    return true;
}

// Minutes from `utc` to `local`, which lie less than a day apart.
int32_t MinutesBetween(const SYSTEMTIME& utc, const SYSTEMTIME& local) {
    const auto dayKey = [](const SYSTEMTIME& s) {
        return static_cast<int32_t>(s.wYear) * 10000 + s.wMonth * 100 + s.wDay;
    };
    int32_t dayShift = 0;
    if (dayKey(local) > dayKey(utc)) dayShift = 1;
    if (dayKey(local) < dayKey(utc)) dayShift = -1;
    return dayShift * 24 * 60 + (local.wHour * 60 + local.wMinute) - (utc.wHour * 60 + utc.wMinute);
}

// The system zone and the rules it has for the years asked about so far:
// the two windows of the standard offset touch four years at most.
struct SystemZone {
    static constexpr int kYears = 4;
    DYNAMIC_TIME_ZONE_INFORMATION zone;
    struct Year {
        USHORT year;
        TIME_ZONE_INFORMATION rules;
    } years[kYears];
    int count = 0;

    const TIME_ZONE_INFORMATION* Rules(USHORT year) {
        for (int i = 0; i < count; ++i)
            if (years[i].year == year) return &years[i].rules;
        Year fresh{year, {}};
        if (!os.GetTimeZoneInformationForYear(year, &zone, &fresh.rules)) return nullptr;
        const int at = count < kYears ? count++ : kYears - 1;
        years[at] = fresh;
        return &years[at].rules;
    }
};

// The local time of `utc` by the system zone's rules for the local year.
// The rules of UTC's year serve unless the local time falls into another
// year, whose rules then convert it again.
bool ToLocal(SystemZone* system, const SYSTEMTIME& utc, SYSTEMTIME* local) {
    const TIME_ZONE_INFORMATION* rules = system->Rules(utc.wYear);
    if (rules == nullptr || !os.SystemTimeToTzSpecificLocalTime(rules, &utc, local)) return false;
    if (local->wYear == utc.wYear) return true;
    rules = system->Rules(local->wYear);
    return rules != nullptr && os.SystemTimeToTzSpecificLocalTime(rules, &utc, local);
}

// The system zone's offset at `t`, as the system converts it.
bool SystemOffset(int64_t t, int32_t* offset, void* context) {
    SYSTEMTIME utc;
    SYSTEMTIME local;
    if (!UtcSystemTime(t, &utc)) return false;
    if (!ToLocal(static_cast<SystemZone*>(context), utc, &local)) return false;
    *offset = MinutesBetween(utc, local) * 60;
    return true;
}

}  // namespace

void service::set_zone() {
    state.read = false;
    _tzset();
}

// TZ in the library's form, else the system's zone when TZ is not set (or
// empty, which the library takes as not set).
const Zone& local_zone() {
    service::need_zone();
    if (state.read) return state.zone;
    state.read = true;
    state.zone = Zone{};
    state.fromTz = false;
    Zone& zone = state.zone;
    const char* tz = std::getenv("TZ");
    if (tz != nullptr && *tz != '\0') {
        zone.name = tz;
        zone.problem = ReadLibraryForm(tz, &state.tzOffset);
        if (zone.problem != nullptr) zone.tz = tz;
        state.fromTz = true;
        return zone;
    }
    DYNAMIC_TIME_ZONE_INFORMATION system = {};
    if (os.GetDynamicTimeZoneInformation(&system) == TIME_ZONE_ID_INVALID) {
        zone.name = kUnnamed;
        zone.subject = kSystemZone;
        zone.problem = "cannot be read";
        return zone;
    }
    zone.name = SystemZoneName(system);
    return zone;
}

int zone_offsets(int64_t t, ZoneOffsets* out) {
    if (local_zone().problem != nullptr) return service::fail(EINVAL);
    if (state.fromTz) {
        out->current = state.tzOffset;
        out->standard = state.tzOffset;
        return 0;
    }
    SystemZone system;
    if (os.GetDynamicTimeZoneInformation(&system.zone) == TIME_ZONE_ID_INVALID)
        return service::fail(EINVAL);
    int32_t current = 0;
    if (!SystemOffset(t, &current, &system)) return service::fail(EINVAL);
    out->current = current;
    out->standard = service::standard_offset(t, current, SystemOffset, &system);
    return 0;
}

}  // namespace dos
