// Lossy UTF-8 follows the Unicode "maximal subpart" practice: each ill-formed sequence, as far as
// it could still have begun a valid character, becomes one U+FFFD.
#include "scanner/scan_paths.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <vector>

namespace scanner {
namespace {

// Splits paths into components and turns their bytes into text. One decoder, utf8_char_length,
// serves both is_valid_utf8 and display_path, so valid text is displayed unchanged. relative_path
// compares raw components first and replaces bad bytes last, which keeps two different names from
// matching through U+FFFD; normalize_catalogue_path starts from the display text instead.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the valid character at `i`, or 0 with `bad` set to the bytes to replace.
std::size_t utf8_char_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    std::size_t need = 0;
    // Bounds of the second byte. The narrower ones refuse overlong forms (after E0 and F0),
    // surrogates (after ED) and values above U+10FFFF (after F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        // Stray continuation bytes and bytes that begin no character are replaced singly. ASCII
        // lands here too, so callers must handle it before calling.
        bad = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k < need && i + k < s.size(); ++k) {
        unsigned char c = byte(i + k);
        unsigned char min = k == 1 ? lo : 0x80;
        unsigned char max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) break;
    }
    if (k == need) return need;
    // For E2 82 41 the third byte fails, so `bad` is 2: two bytes become one U+FFFD and 41 is read
    // again as "A". It is at least 1, so callers always advance.
    bad = k;
    return 0;
}

}  // namespace

// The parts are views into `path`, which must outlive them. "/a//./b/" gives "/", "a", "b"; a
// leading "." and every ".." are kept.
std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        parts.push_back("/");
        i = 1;
    }
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(i, end - i);
        // "." inside a path and repeated separators are no components of their own.
        if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
        i = end + 1;
    }
    return parts;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 0;
        std::size_t n = utf8_char_length(text, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string display_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        if (static_cast<unsigned char>(path[i]) < 0x80) {
            out += path[i++];
            continue;
        }
        std::size_t bad = 0;
        std::size_t n = utf8_char_length(path, i, bad);
        if (n == 0) {
            out += REPLACEMENT;
            i += bad;
        } else {
            out.append(path.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string relative_path(std::string_view root, std::string_view path) {
    std::vector<std::string_view> root_parts = path_components(root);
    std::vector<std::string_view> path_parts = path_components(path);
    bool prefix = root_parts.size() <= path_parts.size();
    for (std::size_t i = 0; prefix && i < root_parts.size(); ++i) {
        prefix = root_parts[i] == path_parts[i];
    }
    // Below root "/media/a" the path "/media/a/b" becomes "b", while "/media/ab" is returned
    // whole.
    if (!prefix) return display_path(path);
    std::string rest;
    for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest.append(path_parts[i]);
    }
    return rest.empty() ? std::string(".") : display_path(rest);
}

std::string normalize_catalogue_path(std::string_view path) {
    // Replacing bad bytes first gives ICU valid UTF-8. Backslashes change before the trailing
    // separators go, so "C:\Photos\" ends as "c:/photos".
    std::string text = display_path(path);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    while (!text.empty() && text.back() == '/') text.pop_back();
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(text);
    // The root locale keeps the result independent of the machine's language: "I" becomes "i"
    // under Turkish settings too.
    wide.toLower(icu::Locale::getRoot());
    std::string lower;
    wide.toUTF8String(lower);
    // Makes "", "/" and "\" compare as equal.
    return lower.empty() ? std::string("/") : lower;
}

}  // namespace scanner
