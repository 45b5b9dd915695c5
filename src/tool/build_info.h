// What the banner says about the build: the target it was built for and the
// day it was built. Both are settled by the compiler, so they need no
// operating-system header.
#pragma once

#include <cstdint>

// The build's target: "i386" for a 32-bit x86 build, otherwise the
// architecture's name; a 64-bit Windows build says "win64".
#if defined(_WIN64)
inline constexpr char kPlatformTag[] = "win64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr char kPlatformTag[] = "i386";
#elif defined(__x86_64__) || defined(_M_X64)
inline constexpr char kPlatformTag[] = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr char kPlatformTag[] = "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
inline constexpr char kPlatformTag[] = "arm";
#elif defined(__riscv) && defined(__riscv_xlen) && __riscv_xlen == 64
inline constexpr char kPlatformTag[] = "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
inline constexpr char kPlatformTag[] = "ppc64le";
#elif defined(__s390x__)
inline constexpr char kPlatformTag[] = "s390x";
#else
inline constexpr char kPlatformTag[] = "unknown";
#endif

// A day as the compiler's __DATE__ writes it: three-letter month, the day
// padded to two places with a space, the year ("Dec  2 2026").
struct DateText {
    char text[24] = {};
};

// The UTC day of `seconds` since 1970, in the form of __DATE__, so that a
// build with SOURCE_DATE_EPOCH names its day exactly as a build on that day
// would (the compiler itself writes __DATE__ so under SOURCE_DATE_EPOCH).
constexpr DateText DateFromEpoch(uint64_t seconds) {
    constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // Days since 1970-01-01, shifted to an era that starts on 0000-03-01.
    const uint64_t z = seconds / 86400 + 719468;
    const uint64_t era = z / 146097;
    const uint64_t doe = z - era * 146097;
    const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint64_t mp = (5 * doy + 2) / 153;
    const uint64_t day = doy - (153 * mp + 2) / 5 + 1;
    const uint64_t month = mp < 10 ? mp + 3 : mp - 9;
    uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    DateText out;
    for (int i = 0; i < 3; ++i) out.text[i] = kMonths[(month - 1) * 3 + static_cast<uint64_t>(i)];
    out.text[3] = ' ';
    out.text[4] = day >= 10 ? static_cast<char>('0' + day / 10) : ' ';
    out.text[5] = static_cast<char>('0' + day % 10);
    out.text[6] = ' ';
    char digits[21] = {};
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + year % 10);
        year /= 10;
    } while (year != 0 || n < 4);
    for (int i = 0; i < n; ++i) out.text[7 + i] = digits[n - 1 - i];
    return out;
}
