// JSON text helpers shared by the record readers and the command-argument reader: a string
// writer that cannot fail (invalid UTF-8 becomes U+FFFD), and the value rules with the one wording
// of what a reader found and what it expected. DOM and streaming readers both go through
// `JsonToken`, so they cannot word the same fault differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace util {

// The offset of the first byte of `json_text` that cannot be text: a byte that is not part of
// valid UTF-8, or a \u escape of half a surrogate pair (the backslash). None when all is text.
std::optional<std::size_t> invalid_text_offset(std::string_view json_text);

// Appends `text` as a quoted JSON string: `"` and `\` escaped, control characters as \b \f \n \r
// \t or \u00xx, each maximal invalid UTF-8 subsequence replaced by U+FFFD.
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, std::uint64_t value);

// One JSON value as a reader meets it: a scalar with its value, or the start of an object or
// an array.
struct JsonToken {
    enum class Kind { null, boolean, integer, unsigned_integer, floating, string, object, array };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;  // negative numbers (and "-0")
    std::uint64_t unsigned_integer = 0;
    double floating = 0;
    std::string_view text;

    // The text in a string of its own, sized to it: a parser's buffer grows by doubling, and a
    // text kept in a list of a million entries should not carry that room.
    std::string take_text() const;
};

JsonToken json_token(const nlohmann::json& value);

// Reader messages (the reason part of an argument error).
std::string json_found(const JsonToken& token);
std::string wrong_type_message(const JsonToken& token, std::string_view expected);
std::string missing_key_message(std::string_view key);
std::string wrong_length_message(std::size_t found, std::string_view expected);
std::string repeated_key_message(std::string_view key);

inline constexpr std::string_view EXPECTED_TEXT = "a string";
inline constexpr std::string_view EXPECTED_BOOLEAN = "a boolean";
inline constexpr std::string_view EXPECTED_LIST = "a list";
inline constexpr std::string_view EXPECTED_FEWER_ELEMENTS = "fewer elements";

// Value rules. Unsigned numbers must be written with digits only and fit the width: 1.0, 2e3,
// -1 and 18446744073709551616 are refused.
Result<std::string> token_text(const JsonToken& token);
Result<std::optional<std::string>> token_optional_text(const JsonToken& token);
// The same rules, answering views of the token's text (valid as long as the token's text).
Result<std::string_view> token_text_view(const JsonToken& token);
Result<std::optional<std::string_view>> token_optional_text_view(const JsonToken& token);
Result<bool> token_boolean(const JsonToken& token);
Result<std::uint64_t> token_unsigned(const JsonToken& token, int bits);
Result<std::optional<std::uint64_t>> token_optional_unsigned(const JsonToken& token, int bits);

}  // namespace util
