// The local time zone's offsets from UTC for the Win32 half. The run-time
// library's own zone (_tzset) understands only TZ values of its own form,
// such as "CET-1CEST", and applies the United States' rules to every zone,
// so it is used only where TZ is set in that form; otherwise the zone is the
// system's, with the rules the system has for the year asked about.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/win32/win32.h"

namespace dos {
namespace {

constexpr int64_t kDay = int64_t{24} * 60 * 60;

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The library's form: a three-letter zone name and the hours west of UTC
// ("EST5EDT", "CET-1CEST", "UTC0"); the library takes a name alone ("UTC")
// as no offset.
bool TzInLibraryForm(const char* tz) {
    if (tz == nullptr) return false;
    for (int i = 0; i < 3; ++i)
        if (!IsAsciiLetter(tz[i])) return false;
    const char c = tz[3];
    return c == '\0' || c == '+' || c == '-' || (c >= '0' && c <= '9');
}

// The offsets as _tzset left them: the standard one, and the summer one
// where the TZ value names a summer zone.
int LibraryZoneOffsets(int64_t t, ZoneOffsets* out) {
    const long west = _timezone;
    const long bias = _dstbias;
    const int daylight = _daylight;
    struct tm local;
    if (!service::local_time(t, &local)) return service::fail(EOVERFLOW);
    const int32_t standard = static_cast<int32_t>(-west);
    const int32_t summer = static_cast<int32_t>(-(west + bias));
    out->current = local.tm_isdst > 0 ? summer : standard;
    out->least = daylight && summer < standard ? summer : standard;
    if (out->current < out->least) out->least = out->current;
    return 0;
}

// The UTC calendar day and time of `t`, as a SYSTEMTIME.
SYSTEMTIME UtcSystemTime(int64_t t) {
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
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(secs / 3600);
    st.wMinute = static_cast<WORD>(secs / 60 % 60);
    st.wSecond = static_cast<WORD>(secs % 60);
    return st;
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

// The local time of `utc` by the system zone's rules for the local year,
// and those rules. The rules of UTC's year serve unless the local time falls
// into another year, whose rules then convert it again.
bool ToLocal(DYNAMIC_TIME_ZONE_INFORMATION* zone, const SYSTEMTIME& utc, SYSTEMTIME* local,
             TIME_ZONE_INFORMATION* rules) {
    if (!os.GetTimeZoneInformationForYear(utc.wYear, zone, rules)) return false;
    if (!os.SystemTimeToTzSpecificLocalTime(rules, &utc, local)) return false;
    if (local->wYear == utc.wYear) return true;
    if (!os.GetTimeZoneInformationForYear(local->wYear, zone, rules)) return false;
    return os.SystemTimeToTzSpecificLocalTime(rules, &utc, local) != 0;
}

// The system's zone: the offset in force at `t` as the system converts it,
// and the smallest of the standard and the summer offset of the rules the
// system has for that local year.
int SystemZoneOffsets(int64_t t, ZoneOffsets* out) {
    DYNAMIC_TIME_ZONE_INFORMATION zone = {};
    if (os.GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
        return service::fail(EINVAL);
    const SYSTEMTIME utc = UtcSystemTime(t);
    SYSTEMTIME local = {};
    TIME_ZONE_INFORMATION rules = {};
    if (!ToLocal(&zone, utc, &local, &rules)) return service::fail(EINVAL);
    const int32_t current = MinutesBetween(utc, local) * 60;
    int32_t least = static_cast<int32_t>(-(rules.Bias + rules.StandardBias)) * 60;
    if (rules.DaylightDate.wMonth != 0) {
        const int32_t summer = static_cast<int32_t>(-(rules.Bias + rules.DaylightBias)) * 60;
        if (summer < least) least = summer;
    }
    if (current < least) least = current;
    out->current = current;
    out->least = least;
    return 0;
}

}  // namespace

int zone_offsets(int64_t t, ZoneOffsets* out) {
    if (TzInLibraryForm(std::getenv("TZ"))) return LibraryZoneOffsets(t, out);
    return SystemZoneOffsets(t, out);
}

}  // namespace dos
