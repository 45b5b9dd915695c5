// The local time zone's offsets from UTC for the POSIX half: the C
// library's, from the zone that TZ names (or the system's when TZ is unset).
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/dos.h"
#include "platform/posix/posix.h"

namespace dos {

namespace {
constexpr int64_t kDay = int64_t{24} * 60 * 60;
}  // namespace

// The smallest offset is found by looking at the same time of day on every
// day of the local year: a zone changes its offset at most a few times a
// year and keeps each one for longer than a day.
int zone_offsets(int64_t t, ZoneOffsets* out) {
    struct tm now;
    if (!service::local_time(t, &now)) return service::fail(EOVERFLOW);
    int32_t least = static_cast<int32_t>(now.tm_gmtoff);
    const int64_t yearStart = t - static_cast<int64_t>(now.tm_yday + 1) * kDay;
    for (int day = 0; day <= 367; ++day) {
        struct tm then;
        if (!service::local_time(yearStart + day * kDay, &then)) continue;
        if (then.tm_year != now.tm_year) continue;
        if (then.tm_gmtoff < least) least = static_cast<int32_t>(then.tm_gmtoff);
    }
    out->current = static_cast<int32_t>(now.tm_gmtoff);
    out->least = least;
    return 0;
}

}  // namespace dos
