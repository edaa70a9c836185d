// A hash that lets a map keyed by std::string be searched with a std::string_view, without
// making a string of it (used with std::equal_to<>).
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace util {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>()(text);
    }
};

}  // namespace util
