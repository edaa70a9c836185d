#include "util/rfc3339.h"

#include <time.h>

#include <cstdio>

namespace util {

std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanoseconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    gmtime_r(&t, &parts);
    char text[64];
    int n =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    std::string out(text, static_cast<std::size_t>(n));
    if (nanoseconds != 0) {
        if (nanoseconds % 1000000 == 0) {
            n = std::snprintf(text, sizeof text, ".%03u", nanoseconds / 1000000);
        } else if (nanoseconds % 1000 == 0) {
            n = std::snprintf(text, sizeof text, ".%06u", nanoseconds / 1000);
        } else {
            n = std::snprintf(text, sizeof text, ".%09u", nanoseconds);
        }
        out.append(text, static_cast<std::size_t>(n));
    }
    out += "+00:00";
    return out;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    std::int64_t total = since.count();
    std::int64_t seconds = total / 1000000000;
    std::int64_t nanos = total % 1000000000;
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
