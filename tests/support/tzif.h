// A zone file of one's own: the TZif format (RFC 8536) in its first
// version, with one local time type and no transitions, so that a test can
// give the C library an offset that no real zone has.
#pragma once

#include <cstdint>
#include <string>

inline std::string TzifWithOneOffset(int32_t utoff) {
    const auto be32 = [](uint32_t v) {
        std::string b(4, '\0');
        for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (24 - 8 * i));
        return b;
    };
    std::string file = "TZif";
    file += std::string(1, '\0') + std::string(15, '\0');  // version 1, reserved
    // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    for (uint32_t count : {0u, 0u, 0u, 0u, 1u, 4u}) file += be32(count);
    file += be32(static_cast<uint32_t>(utoff));
    file += std::string("\0\0", 2);  // not summer time, abbreviation at 0
    file += std::string("XXX\0", 4);
    return file;
}
