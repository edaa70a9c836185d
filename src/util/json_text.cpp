// JSON string writing and the value rules of the readers. The number rule decides by the parsed
// value only (the DOM keeps no number text), so streaming and DOM readers agree: a float is
// always refused, as out of range when it is whole and beyond what a 64-bit integer holds (how
// nlohmann stores 18446744073709551616), else as the wrong type.
#include "util/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace util {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at `i`, or 0 with `bad` set to the length of its maximal
// invalid subpart (at least 1).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // These bounds apply to the second byte only. E0 and F0 raise the lower one to keep out
    // overlong forms; ED lowers the upper one to keep out surrogates, and F4 does so to stop at
    // U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) {
            // The text ends inside a sequence whose k bytes so far were good, so all of them form
            // one bad part: E2 82 at the end gives 2.
            bad = k;
            return 0;
        }
        const unsigned char c = byte(i + k);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi) {
            // The refused byte is not counted, so the caller looks at it afresh: in E2 41 the bad
            // part is 1 byte long and the "A" survives.
            bad = k;
            return 0;
        }
    }
    return length;
}

std::string number_text(double value) {
    // nlohmann's own writer keeps a whole float recognisable as a float: 3.0 gives "3.0", where a
    // plain integer format would give "3".
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string width_text(int bits) {
    return "an unsigned " + std::to_string(bits) + "-bit integer";
}

std::string out_of_range(std::string_view number, int bits) {
    return "number " + std::string(number) + " is out of range for " + width_text(bits);
}

}  // namespace

// Copies stretches of unchanged bytes in one go: `i` scans ahead while `run` marks what is still
// to be written, and only a byte that needs replacing forces a flush. Valid non-ASCII text stays
// as raw UTF-8. Invalid bytes cause no failure; each bad part becomes one U+FFFD.
void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            std::size_t bad = 0;
            const std::size_t length = utf8_sequence(text, i, bad);
            if (length != 0) {
                i += length;
                continue;
            }
            // Pending bytes go out before the replacement, and `run` then restarts past the bad
            // part. For 61 E2 82 62, `i` is 1 and `bad` is 2: "a" is written, then U+FFFD, and
            // `run` becomes 3, where "b" waits for the next flush.
            out.append(text.substr(run, i - run));
            out.append("\xEF\xBF\xBD");
            i += bad;
            run = i;
            continue;
        }
        out.append(text.substr(run, i - run));
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                out.append("\\u00");
                out.push_back(HEX[c >> 4]);
                out.push_back(HEX[c & 0xF]);
        }
        ++i;
        run = i;
    }
    // When the last byte was replaced, `run` equals the size, for which substr gives an empty view
    // and does not throw.
    out.append(text.substr(run));
    out.push_back('"');
}

void append_json_number(std::string& out, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room. It writes no
    // terminating NUL, which is why the append is bounded by `end`.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

std::string JsonToken::take_text() const {
    return std::string(text);
}

JsonToken json_token(const nlohmann::json& value) {
    JsonToken token;
    using Kind = JsonToken::Kind;
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            token.kind = Kind::boolean;
            token.boolean = value.get<bool>();
            break;
        case nlohmann::json::value_t::number_integer:
            token.kind = Kind::integer;
            token.integer = value.get<std::int64_t>();
            break;
        case nlohmann::json::value_t::number_unsigned:
            token.kind = Kind::unsigned_integer;
            token.unsigned_integer = value.get<std::uint64_t>();
            break;
        case nlohmann::json::value_t::number_float:
            token.kind = Kind::floating;
            token.floating = value.get<double>();
            break;
        case nlohmann::json::value_t::string:
            token.kind = Kind::string;
            // Refers to the string inside `value`, so no temporary copy is made here.
            token.text = value.get_ref<const std::string&>();
            break;
        case nlohmann::json::value_t::object:
            token.kind = Kind::object;
            break;
        case nlohmann::json::value_t::array:
            token.kind = Kind::array;
            break;
        default:
            token.kind = Kind::null;
            break;  // null, discarded, binary
    }
    return token;
}

// Scalars are described with their value, containers by kind alone, so a message does not grow
// with the contents of an object or array. A string is shown whole.
std::string json_found(const JsonToken& token) {
    using Kind = JsonToken::Kind;
    switch (token.kind) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return token.boolean ? "boolean true" : "boolean false";
        // Only "-0" reaches the signed form without being negative.
        case Kind::integer:
            return token.integer == 0 ? "integer -0" : "integer " + std::to_string(token.integer);
        case Kind::unsigned_integer:
            return "integer " + std::to_string(token.unsigned_integer);
        case Kind::floating:
            return "floating-point number " + number_text(token.floating);
        case Kind::string: {
            std::string out = "string ";
            // Escaping keeps quotes, line breaks and invalid bytes in the input from garbling the
            // message.
            append_json_string(out, token.text);
            return out;
        }
        case Kind::object:
            return "object";
        case Kind::array:
            return "array";
    }
    return "null";
}

std::string wrong_type_message(const JsonToken& token, std::string_view expected) {
    return "wrong type: found " + json_found(token) + ", expected " + std::string(expected);
}

std::string missing_key_message(std::string_view key) {
    std::string out = "missing key ";
    append_json_string(out, key);
    return out;
}

std::string wrong_length_message(std::size_t found, std::string_view expected) {
    return "wrong length: found an array of " + std::to_string(found) +
           (found == 1 ? " element" : " elements") + ", expected " + std::string(expected);
}

std::string repeated_key_message(std::string_view key) {
    std::string out = "key ";
    append_json_string(out, key);
    out += " given twice";
    return out;
}

// Null counts as a wrong type here; the optional form below accepts it. The view owns no bytes, so
// it must not outlive the storage behind the token's text.
Result<std::string_view> token_text_view(const JsonToken& token) {
    if (token.kind != JsonToken::Kind::string)
        return fail(wrong_type_message(token, EXPECTED_TEXT));
    return token.text;
}

Result<std::optional<std::string_view>> token_optional_text_view(const JsonToken& token) {
    // Null is a success without a value, distinct from an empty string, which gives an optional
    // holding an empty view.
    if (token.kind == JsonToken::Kind::null) return std::optional<std::string_view>();
    auto text = token_text_view(token);
    if (!text) return std::move(text).take_error();
    return std::optional<std::string_view>(*text);
}

Result<std::string> token_text(const JsonToken& token) {
    // The view is taken only for its type check; the returned string is a separate copy that does
    // not depend on the token.
    if (auto text = token_text_view(token); !text) return std::move(text).take_error();
    return token.take_text();
}

Result<std::optional<std::string>> token_optional_text(const JsonToken& token) {
    if (token.kind == JsonToken::Kind::null) return std::optional<std::string>();
    auto text = token_text(token);
    if (!text) return std::move(text).take_error();
    return std::optional<std::string>(std::move(text).value());
}

Result<bool> token_boolean(const JsonToken& token) {
    if (token.kind != JsonToken::Kind::boolean) {
        return fail(wrong_type_message(token, EXPECTED_BOOLEAN));
    }
    return token.boolean;
}

Result<std::uint64_t> token_unsigned(const JsonToken& token, int bits) {
    using Kind = JsonToken::Kind;
    // Shifting a 64-bit value by 64 is undefined, so full width is handled apart. For 8 bits the
    // limit is 256 - 1 = 255. `bits` must not be negative.
    const std::uint64_t max = bits >= 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
    switch (token.kind) {
        case Kind::unsigned_integer:
            if (token.unsigned_integer > max) {
                return fail(out_of_range(std::to_string(token.unsigned_integer), bits));
            }
            return token.unsigned_integer;
        case Kind::integer:
            // A number parsed from text has the signed kind only when written with a minus sign,
            // so no value of this kind is accepted. Zero is spelled out because to_string would
            // lose its sign.
            return fail(out_of_range(
                token.integer == 0 ? std::string("-0") : std::to_string(token.integer), bits));
        case Kind::floating: {
            const double value = token.floating;
            // Infinity equals its own floor, so the finite test is needed to keep it out. The
            // upper bound is 2^64, already one too large, hence >=; the lower is -2^63, which
            // still fits, hence <. So 1e20 is out of range, while 1.5 and 3.0 are wrong types.
            if (std::isfinite(value) && value == std::floor(value) &&
                (value >= 18446744073709551616.0 || value < -9223372036854775808.0)) {
                // The largest double has 309 digits before the point, so sign and NUL fit too. The
                // format avoids an exponent: 1e20 is shown as 100000000000000000000.
                char buffer[400];
                std::snprintf(buffer, sizeof buffer, "%.0f", value);
                return fail(out_of_range(buffer, bits));
            }
            return fail(wrong_type_message(token, width_text(bits)));
        }
        default:
            return fail(wrong_type_message(token, width_text(bits)));
    }
}

Result<std::optional<std::uint64_t>> token_optional_unsigned(const JsonToken& token, int bits) {
    if (token.kind == JsonToken::Kind::null) return std::optional<std::uint64_t>();
    auto number = token_unsigned(token, bits);
    if (!number) return std::move(number).take_error();
    return std::optional<std::uint64_t>(number.value());
}

namespace {

// The code unit of a \uXXXX escape at `i` (the backslash), or -1 when there is none.
int escaped_unit(std::string_view s, std::size_t i) {
    // The length test must come first: it guards the indexing after it, and callers may pass an
    // `i` at or past the end.
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const char c = s[k];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

}  // namespace

// Finds the byte offset of the first invalid UTF-8 sequence or unpaired surrogate escape in raw
// JSON text. It does not check the grammar: it tracks only whether it is inside a string, since a
// backslash has meaning only there.
std::optional<std::size_t> invalid_text_offset(std::string_view json_text) {
    bool in_string = false;
    for (std::size_t i = 0; i < json_text.size();) {
        const unsigned char c = static_cast<unsigned char>(json_text[i]);
        if (c >= 0x80) {
            std::size_t bad = 0;
            const std::size_t length = utf8_sequence(json_text, i, bad);
            if (length == 0) return i;
            i += length;
            continue;
        }
        if (c == '"') {
            // An escaped quote does not reach this toggle, because the branch below steps over it
            // together with its backslash.
            in_string = !in_string;
        } else if (in_string && c == '\\') {
            const int unit = escaped_unit(json_text, i);
            // A low surrogate met here has no high one before it, since a proper pair is skipped
            // whole below.
            if (unit >= 0xDC00 && unit <= 0xDFFF) return i;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int next = escaped_unit(json_text, i + 6);
                if (next < 0xDC00 || next > 0xDFFF) return i;
                i += 12;
                continue;
            }
            i += unit >= 0 ? 6 : 2;
            continue;
        }
        ++i;
    }
    return std::nullopt;
}

}  // namespace util
