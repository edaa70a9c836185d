/*
 * Parses version text strictly and orders the results by precedence. The parser peels the text
 * from the right, first the build metadata, then the pre-release, and what remains must be three
 * numbers. Comparison sorts pre-release identifiers into numeric and alphanumeric with the same
 * helpers, so it relies on what the parser has already refused.
 */
#include "util/semver.h"

#include <algorithm>
#include <charconv>

namespace util {

namespace {

bool is_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// A numeric part: digits without a leading zero, fitting 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
    // "0" passes but "01" does not. Above 18446744073709551615, from_chars reports an error and
    // the number is refused rather than wrapped.
    if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Empty parts are kept so that callers can refuse them: "1..2" gives "1", "" and "2", and an empty
// text gives one empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    // The build metadata goes first because it may contain a dash: "1.0.0+a-b" has no pre-release.
    // A second plus stays in the metadata and fails the identifier test.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        for (auto part : split_dots(text.substr(plus + 1))) {
            if (!is_identifier(part)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    std::string_view pre;
    // Only the first dash separates, so "1.0.0-a-b" has the single identifier "a-b".
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    SemanticVersion version{*major, *minor, *patch, {}};
    if (dash != std::string_view::npos) {
        for (auto part : split_dots(pre)) {
            if (!is_identifier(part)) return std::nullopt;
            if (is_digits(part) && !number(part)) return std::nullopt;  // "01", or too large
            version.prerelease.emplace_back(part);
        }
    }
    return version;
}

int compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b) {
    // Compares rather than subtracts, since the difference of two unsigned numbers would wrap.
    auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = order(a.major, b.major)) return c;
    if (int c = order(a.minor, b.minor)) return c;
    if (int c = order(a.patch, b.patch)) return c;
    // A pre-release ranks below its release.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        // The flags are compared as numbers: a release against a pre-release is order(true,
        // false), which is 1.
        return order(a.prerelease.empty(), b.prerelease.empty());
    }
    std::size_t shared = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const auto& x = a.prerelease[i];
        const auto& y = b.prerelease[i];
        bool x_number = is_digits(x), y_number = is_digits(y);
        if (x_number && y_number) {
            // Dereferencing relies on the parser having refused digit-only identifiers that
            // number() rejects; a SemanticVersion filled in by hand must keep that rule.
            if (int c = order(*number(x), *number(y))) return c;
        } else if (x_number != y_number) {
            return x_number ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // With the shared identifiers equal, the longer list ranks higher: "alpha" is below "alpha.1".
    return order(a.prerelease.size(), b.prerelease.size());
}

}  // namespace util
