// Semantic versions: the one parser behind the start-up check of the compiled-in version and
// the updater's comparison of a release against the running version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
    // Build metadata is checked but kept nowhere: it takes no part in precedence.
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: negative, zero or positive as `a` is lower than, equal to or higher than `b`.
int compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace util
