// The reasons the Windows half gives for a TZ that it cannot read, as the
// zone error's second line shows them after TZ's text.
#pragma once

#include <string>

inline const std::string kTzClear = "; clear TZ to use the system's time zone";
inline const std::string kTzNotTheForm =
    "is not of the form the C run-time library reads (such as EST5 or UTC0)" + kTzClear;
inline const std::string kTzSummerTime =
    "names a summer time, which the C run-time library would keep by the dates of the "
    "United States" +
    kTzClear;
