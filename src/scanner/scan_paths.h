// Path helpers of the scan: a path's display text, an item's path below the scan root, and the
// comparison form of a path. Linux paths are bytes; display text replaces each invalid UTF-8
// sequence by U+FFFD, so two different names can show alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scanner {

// The path as text, every invalid UTF-8 sequence (maximal subpart) replaced by U+FFFD.
std::string display_path(std::string_view path);

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view text);

// The item's path below `root`, matched component by component: "." for the root itself, the
// whole path (as text) when `root` is no prefix of it.
std::string relative_path(std::string_view root, std::string_view path);

// Components of a path: a leading "/" is one; "." inside the path and repeated "/" are none.
std::vector<std::string_view> path_components(std::string_view path);

// Comparison form: display text, "\" as "/", trailing "/" removed, Unicode lower case; "/" when
// nothing remains.
std::string normalize_catalogue_path(std::string_view path);

}  // namespace scanner
