// An optional text view made into a text of its own, for callers that keep or pass on strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace util {

inline std::optional<std::string> owned_text(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

}  // namespace util
