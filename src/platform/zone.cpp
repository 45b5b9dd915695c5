// The standard offset of a time zone, the same rule on both halves: the
// least offset the zone is in both within the twelve months before a moment
// and within the twelve months after it. A seasonal zone is in its summer
// and its winter offset on each side, so the rule gives the winter one
// whatever the data call it (Dublin's data call winter the shifted time); a
// zone whose law moved its offset for good is in the old one on one side
// only, so that the change does not count as summer time. Here too the
// deferral of tzset to the first need of the zone, which is the same on both
// halves.
#include <cstdint>

#include "platform/services.h"

namespace dos {

namespace {

constexpr int64_t kDay = int64_t{24} * 60 * 60;
// Twelve months, looked at once a day: the moment itself and a day after
// another for 365 days.
constexpr int kSamples = 366;

// The distinct offsets of one window, at most one a sample.
struct OffsetSet {
    int32_t values[kSamples];
    int count = 0;

    bool Has(int32_t v) const {
        for (int i = 0; i < count; ++i)
            if (values[i] == v) return true;
        return false;
    }
    void Add(int32_t v) {
        if (!Has(v) && count < kSamples) values[count++] = v;
    }
};

// tzset has been done since the start or the last defer_tzset.
bool zoneSet = false;

}  // namespace

// The deferral is the same on both halves; each half's set_zone does the
// work of tzset itself.
void tzset() {
    zoneSet = true;
    service::set_zone();
}

void defer_tzset() {
    zoneSet = false;
}

void service::need_zone() {
    if (!zoneSet) tzset();
}

int32_t service::standard_offset(int64_t t, int32_t current, OffsetAt offsetAt, void* context) {
    OffsetSet before;
    before.Add(current);
    for (int day = 1; day < kSamples; ++day) {
        int32_t offset = 0;
        if (offsetAt(t - day * kDay, &offset, context)) before.Add(offset);
    }
    int32_t standard = current;
    for (int day = 1; day < kSamples; ++day) {
        int32_t offset = 0;
        if (!offsetAt(t + day * kDay, &offset, context)) continue;
        if (offset < standard && before.Has(offset)) standard = offset;
    }
    return standard;
}

}  // namespace dos
