/*
 * Writes a UTC time as text in two steps: the date and time down to the second, then the fraction
 * with the fixed offset. The buffer version does the formatting, and the string versions reduce
 * their input to seconds and nanoseconds and go through it.
 */
#include "util/rfc3339.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

namespace util {

std::size_t write_rfc3339_utc(char (&out)[RFC3339_MAX_SIZE], std::int64_t seconds,
                              std::uint32_t nanoseconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    gmtime_r(&t, &parts);
    int n =
        std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    if (n < 0) return 0;
    // snprintf answers the length it wanted, not what it stored, so the clamp keeps `rest` inside
    // the buffer.
    const auto date = std::min(static_cast<std::size_t>(n), sizeof out - 1);
    char* rest = out + date;
    const std::size_t room = sizeof out - date;
    // Picks the shortest fraction that loses nothing: 120000000 gives .120, 120500000 gives
    // .120500 and 1 gives .000000001.
    if (nanoseconds == 0) {
        n = std::snprintf(rest, room, "+00:00");
    } else if (nanoseconds % 1000000 == 0) {
        n = std::snprintf(rest, room, ".%03u+00:00", nanoseconds / 1000000);
    } else if (nanoseconds % 1000 == 0) {
        n = std::snprintf(rest, room, ".%06u+00:00", nanoseconds / 1000);
    } else {
        n = std::snprintf(rest, room, ".%09u+00:00", nanoseconds);
    }
    if (n < 0) return date;
    return std::min(date + static_cast<std::size_t>(n), sizeof out - 1);
}

std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanoseconds) {
    char text[RFC3339_MAX_SIZE];
    return std::string(text, write_rfc3339_utc(text, seconds, nanoseconds));
}

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    std::int64_t total = since.count();
    std::int64_t seconds = total / 1000000000;
    std::int64_t nanos = total % 1000000000;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 ns
    // becomes second -1 with 999999999 ns.
    if (nanos < 0) {
        nanos += 1000000000;
        seconds -= 1;
    }
    return rfc3339_utc(seconds, static_cast<std::uint32_t>(nanos));
}

std::string rfc3339_now() {
    return rfc3339_utc(std::chrono::system_clock::now());
}

}  // namespace util
