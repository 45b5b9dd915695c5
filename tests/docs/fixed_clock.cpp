// Linked into a test-only build of the program whose time of day is fixed, so
// that the examples of the documents can be run and compared as they are
// shown: the log's header line and the values dst and utc then come out the
// same on every run. The time is TORNAVEL_FIXED_TIME (seconds since 1970)
// when that is set, else Wednesday 15 July 2026, 20:05:00 UTC (22:05 in
// Berlin, five past the hour as the shipped timer runs). The program is
// otherwise the same: this unit only replaces the platform's time entry while
// the program starts.
#include <cstdlib>

#include "platform/dos.h"

namespace {

constexpr int64_t kDefaultTime = 1784145900;  // 2026-07-15 20:05:00 UTC

int64_t Given() {
    const char* text = std::getenv("TORNAVEL_FIXED_TIME");
    if (text == nullptr || *text == '\0') return kDefaultTime;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return *end == '\0' ? value : kDefaultTime;
}

const int64_t fixedTime = Given();

int64_t FixedTime() {
    return fixedTime;
}

const bool installed = (dos::services.time = FixedTime, true);

}  // namespace
