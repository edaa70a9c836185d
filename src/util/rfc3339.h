// RFC 3339 text in UTC as the native side writes it: offset "+00:00" (never "Z"), and a
// fraction of 3, 6 or 9 digits only when the sub-second part is non-zero.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace util {

// Seconds and nanoseconds since the Unix epoch; nanoseconds in [0, 1e9).
std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanoseconds);

// The same text written into `out`, for callers that keep it elsewhere; answers its length.
inline constexpr std::size_t RFC3339_MAX_SIZE = 64;
std::size_t write_rfc3339_utc(char (&out)[RFC3339_MAX_SIZE], std::int64_t seconds,
                              std::uint32_t nanoseconds);
std::string rfc3339_utc(std::chrono::system_clock::time_point time);
std::string rfc3339_now();

}  // namespace util
