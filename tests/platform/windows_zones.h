// Time zones as Windows keeps them: for each zone its rules from a year on,
// as the registry's dynamic rules give them (a bias in minutes west of UTC,
// the summer bias, the dates of the two switches in local time). A test
// puts one of them in the place of the system's zone through the
// system-call table, so that the Windows half reads the same zones on every
// host (Wine maps the host's zone by its current offset alone); the
// conversion of a UTC time by a year's rules stays the system's own.
// Included by tests built for Windows only.
#pragma once

#include <windows.h>

#include <cstring>

#include "platform/primitives.h"

namespace windows_zones {

struct Rules {
    USHORT from;          // the first year these rules hold
    LONG bias;            // minutes west of UTC
    LONG daylightBias;    // minutes added to the bias in summer time
    SYSTEMTIME daylight;  // the switch to summer time (wMonth 0: none)
    SYSTEMTIME standard;  // the switch back
};

// A switch on the `week`th `weekday` (0 Sunday) of `month`, week 5 being
// the last, at that local time.
constexpr SYSTEMTIME On(WORD month, WORD week, WORD weekday, WORD hour, WORD minute = 0,
                        WORD second = 0, WORD ms = 0) {
    return SYSTEMTIME{0, month, weekday, week, hour, minute, second, ms};
}
constexpr SYSTEMTIME kNever{};
// The end of the year: the last `weekday` of December, that of 31 December.
// A year whose summer time lasts to its end, because the next year's rules
// keep that offset as their standard one, ends it there (the way Windows
// writes a change of law).
constexpr SYSTEMTIME YearEnd(WORD weekday) {
    return On(12, 5, weekday, 23, 59, 59, 999);
}

struct Zone {
    const char* name;  // the key name: here the zone data's name of the zone
    const Rules* rules;
    int count;
};

inline const Rules kBerlin[] = {{1996, -60, -60, On(3, 5, 0, 2), On(10, 5, 0, 3)}};
inline const Rules kDublin[] = {{1996, 0, -60, On(3, 5, 0, 1), On(10, 5, 0, 2)}};
inline const Rules kNewYork[] = {{2007, 300, -60, On(3, 2, 0, 2), On(11, 1, 0, 2)}};
inline const Rules kSydney[] = {{2008, -600, -60, On(10, 1, 0, 2), On(4, 1, 0, 3)}};
inline const Rules kLordHowe[] = {{2008, -630, -30, On(10, 1, 0, 2), On(4, 1, 0, 2)}};
inline const Rules kTokyo[] = {{1970, -540, 0, kNever, kNever}};
inline const Rules kKolkata[] = {{1970, -330, 0, kNever, kNever}};
inline const Rules kUtc[] = {{1970, 0, 0, kNever, kNever}};
// Summer time from 27 March 2016 kept for good as the new standard time.
inline const Rules kIstanbul[] = {{2011, -120, -60, On(3, 5, 0, 3), On(10, 5, 0, 4)},
                                  {2016, -120, -60, On(3, 5, 0, 3), YearEnd(6)},
                                  {2017, -180, 0, kNever, kNever}};
// From -4:30 to -4:00 on 1 May 2016.
inline const Rules kCaracas[] = {{2008, 270, 0, kNever, kNever},
                                 {2016, 270, -30, On(5, 1, 0, 2, 30), YearEnd(6)},
                                 {2017, 240, 0, kNever, kNever}};
// Summer time from 8 March 2020 kept for good.
inline const Rules kWhitehorse[] = {{2007, 480, -60, On(3, 2, 0, 2), On(11, 1, 0, 2)},
                                    {2020, 480, -60, On(3, 2, 0, 2), YearEnd(4)},
                                    {2021, 420, 0, kNever, kNever}};
// +3 to +4 on 28 October 2018, back to +3 on 27 December 2020.
inline const Rules kVolgograd[] = {{2015, -180, 0, kNever, kNever},
                                   {2018, -180, -60, On(10, 5, 0, 2), YearEnd(1)},
                                   {2019, -240, 0, kNever, kNever},
                                   {2020, -180, -60, On(1, 1, 3, 0), On(12, 5, 0, 2)},
                                   {2021, -180, 0, kNever, kNever}};

template <int N>
constexpr Zone Named(const char* name, const Rules (&rules)[N]) {
    return Zone{name, rules, N};
}

inline const Zone kZones[] = {
    Named("Europe/Berlin", kBerlin),          Named("Europe/Dublin", kDublin),
    Named("America/New_York", kNewYork),      Named("Australia/Sydney", kSydney),
    Named("Australia/Lord_Howe", kLordHowe),  Named("Asia/Tokyo", kTokyo),
    Named("Asia/Kolkata", kKolkata),          Named("UTC", kUtc),
    Named("Europe/Istanbul", kIstanbul),      Named("America/Caracas", kCaracas),
    Named("America/Whitehorse", kWhitehorse), Named("Europe/Volgograd", kVolgograd),
};

// The zone the fake calls give.
inline const Zone* active = nullptr;

inline const Rules& RulesFor(USHORT year) {
    const Rules* found = &active->rules[0];
    for (int i = 0; i < active->count; ++i)
        if (active->rules[i].from <= year) found = &active->rules[i];
    return *found;
}

inline DWORD FakeZone(PDYNAMIC_TIME_ZONE_INFORMATION info) {
    *info = {};
    for (size_t i = 0; active->name[i] != '\0' && i + 1 < 128; ++i)
        info->TimeZoneKeyName[i] = static_cast<WCHAR>(active->name[i]);
    info->Bias = active->rules[active->count - 1].bias;
    return TIME_ZONE_ID_UNKNOWN;
}

inline BOOL FakeRulesForYear(USHORT year, PDYNAMIC_TIME_ZONE_INFORMATION,
                             LPTIME_ZONE_INFORMATION info) {
    const Rules& rules = RulesFor(year);
    *info = {};
    info->Bias = rules.bias;
    info->StandardBias = 0;
    info->DaylightBias = rules.daylightBias;
    if (rules.daylight.wMonth != 0) {
        info->DaylightDate = rules.daylight;
        info->StandardDate = rules.standard;
    }
    return TRUE;
}

// Makes the zone named `name` the system's: false when there is none of
// that name here.
inline bool UseSystemZone(const char* name) {
    active = nullptr;
    for (const Zone& zone : kZones)
        if (std::strcmp(zone.name, name) == 0) active = &zone;
    if (active == nullptr) return false;
    dos::os.GetDynamicTimeZoneInformation = FakeZone;
    dos::os.GetTimeZoneInformationForYear = FakeRulesForYear;
    return true;
}

}  // namespace windows_zones
