/*
 * Decides which texts the index accepts, folds them, counts their characters and matches LIKE
 * patterns against them. Texts are to pass the UTF-8 check first, because counting and matching
 * decode without checking sequences again. The functions share no state; folding only appends to
 * the caller's string.
 */
#include "catalogue/search_index_match.h"

#include "catalogue/unicode_text.h"

namespace catalogue {

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool is_modelled_text(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = bytes[i];
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t code = 0;
        // C0 and C1 could only start overlong forms, and bytes above F4 only codes past U+10FFFF,
        // so neither is accepted as a lead byte.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if (i + k >= n || (bytes[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and codes out of range. E0 80 AF, for example,
        // decodes to 0x2F, which is below 0x800.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

void append_folded(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    if (is_ascii(text)) {
        out += text;
    } else {
        append_unicode_lower(out, text);
    }
    // Only the bytes just appended are lowered. Bytes of multi-byte characters are all 0x80 or
    // above, so this pass cannot damage them.
    for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
}

std::uint32_t character_count(std::string_view text) {
    std::uint32_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

namespace {

// One code point of valid UTF-8 at `at`, advancing it; 0 at the end.
std::uint32_t read_code(const char*& at, const char* end) {
    if (at >= end) return 0;
    const auto c = static_cast<unsigned char>(*at++);
    if (c < 0x80) return c;
    std::uint32_t code = c >= 0xF0 ? (c & 0x07) : c >= 0xE0 ? (c & 0x0F) : (c & 0x1F);
    while (at < end && (static_cast<unsigned char>(*at) & 0xC0) == 0x80) {
        code = (code << 6) | (static_cast<unsigned char>(*at++) & 0x3F);
    }
    return code;
}

}  // namespace

bool like_match(const char* pattern, const char* pattern_end, const char* text,
                const char* text_end) {
    for (;;) {
        const char* before = pattern;
        const std::uint32_t c = read_code(pattern, pattern_end);
        // The position is checked too, since a code of 0 alone does not prove the end. A used-up
        // pattern matches only a used-up text.
        if (c == 0 && before >= pattern_end) return text >= text_end;
        if (c == '%') {
            std::uint32_t next = 0;
            const char* rest = pattern;
            // Takes in the whole run of wildcards: further "%" add nothing, while each "_" uses up
            // one character of text. `rest` then steps back to the first literal.
            for (;;) {
                const char* at = rest;
                next = read_code(rest, pattern_end);
                if (next == 0 && at >= pattern_end) return true;
                if (next == '%') continue;
                if (next == '_') {
                    if (text >= text_end) return false;
                    read_code(text, text_end);
                    continue;
                }
                rest = at;
                break;
            }
            // Tries the rest of the pattern at each character boundary. For "%b%" on "abc" it
            // fails at "a", then matches at "b". As the rest starts with a literal, it cannot
            // match an empty remainder.
            while (text < text_end) {
                if (like_match(rest, pattern_end, text, text_end)) return true;
                read_code(text, text_end);
            }
            return false;
        }
        if (text >= text_end) return false;
        const std::uint32_t t = read_code(text, text_end);
        if (c == '_' || c == t) continue;
        return false;
    }
}

}  // namespace catalogue
