// Text folding done in the program rather than in SQL: White_Space trimming and the full
// Unicode lower-case mapping (root locale, so the result never depends on the user's locale).
#pragma once

#include <string>
#include <string_view>

namespace catalogue {

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-case mapping of UTF-8 text (e.g. "ẞ" → "ß", "İ" → "i̇").
std::string unicode_lower(std::string_view text);
// The same, appended to `out` (no allocation when `out` has room).
void append_unicode_lower(std::string& out, std::string_view text);

// Lower-cases only the ASCII letters A to Z.
std::string ascii_lower(std::string_view text);

}  // namespace catalogue
