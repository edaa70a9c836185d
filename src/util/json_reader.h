// A streaming JSON reader for large command arguments: the events of nlohmann's `sax_parse`
// (strict, no comments) in the same order, with the same values and the same error positions,
// at several times its speed. nlohmann reads a character at a time through its input adapter;
// this reader copies runs of plain string bytes at once and reads pieces as they arrive.
//
// The subtle rules kept from nlohmann: a byte-order mark is skipped only at the very start; a
// NUL byte where a token may start ends the input (so "{}\0x" is accepted); an error position is
// the count of characters read up to and including the one refused, the end of input counting
// as one; an integer that does not fit 64 bits becomes a floating number; a floating number
// that is not finite is refused after it has been read.
#pragma once

#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// Gives the next piece of a text (swapped into `piece`), or false at its end.
using JsonPieces = std::function<bool(std::string& piece)>;

// Sax: null(), boolean(bool), number_integer(int64_t), number_unsigned(uint64_t),
// number_float(double, const std::string&), string(std::string&), key(std::string&),
// start_object(size_t), end_object(), start_array(size_t), end_array(), each answering false to
// stop, and json_error(size_t position) for a text that is not valid JSON.
template <class Sax>
class JsonReader {
  public:
    JsonReader(Sax& sax, std::string_view text)
        : sax_(sax), at_(text.data()), end_(text.data() + text.size()), start_(at_) {}
    JsonReader(Sax& sax, const JsonPieces& pieces) : sax_(sax), pieces_(&pieces) {}

    // True when the whole text was read and every event was taken.
    bool read() {
        if (!skip_byte_order_mark()) return sax_.json_error(position() + 1);
        next_token();
        if (!read_value()) return false;
        if (next_token() != Token::end_of_input) return sax_.json_error(token_end_);
        return true;
    }

  private:
    enum class Token {
        begin_array,
        end_array,
        begin_object,
        end_object,
        name_separator,
        value_separator,
        literal_true,
        literal_false,
        literal_null,
        value_string,
        value_unsigned,
        value_integer,
        value_float,
        end_of_input,
        error,
    };

    // --- input ---------------------------------------------------------------------------

    std::size_t position() const { return consumed_ + static_cast<std::size_t>(at_ - start_); }

    bool refill() {
        if (pieces_ == nullptr) return false;
        consumed_ += static_cast<std::size_t>(end_ - start_);
        start_ = at_ = end_ = nullptr;
        while ((*pieces_)(piece_)) {
            if (piece_.empty()) continue;
            start_ = at_ = piece_.data();
            end_ = at_ + piece_.size();
            return true;
        }
        pieces_ = nullptr;
        return false;
    }

    // The next byte (0-255) without taking it, or -1 at the end.
    int peek() {
        if (at_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(*at_);
    }

    // --- lexer -----------------------------------------------------------------------------

    bool skip_byte_order_mark() {
        if (peek() != 0xEF) return true;
        ++at_;
        if (peek() != 0xBB) return false;
        ++at_;
        if (peek() != 0xBF) return false;
        ++at_;
        return true;
    }

    // The error of a token, at the byte (or the end) the lexer refused, which is not taken.
    Token lex_error() {
        token_end_ = position() + 1;
        return Token::error;
    }

    Token next_token() {
        int c = peek();
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++at_;
            c = peek();
        }
        if (c < 0) {
            token_end_ = position() + 1;
            return token_ = Token::end_of_input;
        }
        switch (c) {
            case '[':
                return structural(Token::begin_array);
            case ']':
                return structural(Token::end_array);
            case '{':
                return structural(Token::begin_object);
            case '}':
                return structural(Token::end_object);
            case ':':
                return structural(Token::name_separator);
            case ',':
                return structural(Token::value_separator);
            case 't':
                return token_ = literal("true", Token::literal_true);
            case 'f':
                return token_ = literal("false", Token::literal_false);
            case 'n':
                return token_ = literal("null", Token::literal_null);
            case '"':
                return token_ = string_token();
            case '\0':
                return structural(Token::end_of_input);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return token_ = number_token();
                ++at_;
                token_end_ = position();
                return token_ = Token::error;
        }
    }

    Token structural(Token token) {
        ++at_;
        token_end_ = position();
        return token_ = token;
    }

    Token literal(std::string_view word, Token token) {
        ++at_;
        for (std::size_t i = 1; i < word.size(); ++i) {
            if (peek() != static_cast<unsigned char>(word[i])) return lex_error();
            ++at_;
        }
        token_end_ = position();
        return token;
    }

    // Bytes copied as they stand inside a string: printable ASCII but the quote and the escape.
    static bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

    Token string_token() {
        ++at_;
        text_.clear();
        for (;;) {
            const char* run = at_;
            while (at_ != end_ && plain(static_cast<unsigned char>(*at_))) ++at_;
            text_.append(run, static_cast<std::size_t>(at_ - run));
            const int c = peek();
            if (c < 0x20) return lex_error();  // the end, or a control character
            if (c == '"') {
                ++at_;
                token_end_ = position();
                return Token::value_string;
            }
            if (c == '\\') {
                ++at_;
                if (!escape()) return lex_error();
                continue;
            }
            if (c < 0x80) continue;  // a plain byte at the start of the next piece
            if (!utf8_sequence(static_cast<unsigned char>(c))) return lex_error();
        }
    }

    // The bytes after a lead byte, in nlohmann's ranges; the lead byte is taken here.
    bool utf8_sequence(unsigned char lead) {
        int ranges[6];
        int count = 0;
        const auto range = [&](int low, int high) {
            ranges[count++] = low;
            ranges[count++] = high;
        };
        if (lead >= 0xC2 && lead <= 0xDF) {
            range(0x80, 0xBF);
        } else if (lead == 0xE0) {
            range(0xA0, 0xBF), range(0x80, 0xBF);
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            range(0x80, 0xBF), range(0x80, 0xBF);
        } else if (lead == 0xED) {
            range(0x80, 0x9F), range(0x80, 0xBF);
        } else if (lead == 0xF0) {
            range(0x90, 0xBF), range(0x80, 0xBF), range(0x80, 0xBF);
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            range(0x80, 0xBF), range(0x80, 0xBF), range(0x80, 0xBF);
        } else if (lead == 0xF4) {
            range(0x80, 0x8F), range(0x80, 0xBF), range(0x80, 0xBF);
        } else {
            return false;  // 80-C1 and F5-FF never start a character
        }
        ++at_;
        text_ += static_cast<char>(lead);
        for (int i = 0; i < count; i += 2) {
            const int c = peek();
            if (c < ranges[i] || c > ranges[i + 1]) return false;
            ++at_;
            text_ += static_cast<char>(c);
        }
        return true;
    }

    // After a backslash: false leaves the refused byte untaken.
    bool escape() {
        const int c = peek();
        char plain_char = 0;
        switch (c) {
            case '"':
                plain_char = '"';
                break;
            case '\\':
                plain_char = '\\';
                break;
            case '/':
                plain_char = '/';
                break;
            case 'b':
                plain_char = '\b';
                break;
            case 'f':
                plain_char = '\f';
                break;
            case 'n':
                plain_char = '\n';
                break;
            case 'r':
                plain_char = '\r';
                break;
            case 't':
                plain_char = '\t';
                break;
            case 'u':
                break;
            default:
                return false;
        }
        ++at_;
        if (c != 'u') {
            text_ += plain_char;
            return true;
        }
        int code = hex4();
        if (code < 0) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (peek() != '\\') return false;
            ++at_;
            if (peek() != 'u') return false;
            ++at_;
            const int low = hex4();
            if (low < 0 || low < 0xDC00 || low > 0xDFFF) {
                // nlohmann reads all four digits before refusing the value: the error is at
                // the last of them, which is taken.
                if (low >= 0) --at_;
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            --at_;
            return false;
        }
        append_utf8(code);
        return true;
    }

    int hex4() {
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = peek();
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else {
                return -1;
            }
            ++at_;
            code = code * 16 + digit;
        }
        return code;
    }

    void append_utf8(int code) {
        if (code < 0x80) {
            text_ += static_cast<char>(code);
        } else if (code < 0x800) {
            text_ += static_cast<char>(0xC0 | (code >> 6));
            text_ += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text_ += static_cast<char>(0xE0 | (code >> 12));
            text_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text_ += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text_ += static_cast<char>(0xF0 | (code >> 18));
            text_ += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text_ += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool digit_next() {
        const int c = peek();
        return c >= '0' && c <= '9';
    }

    // Takes the digits at the cursor into `number_`, accumulating them into `magnitude_`.
    void take_digits() {
        while (digit_next()) {
            const auto digit = static_cast<std::uint64_t>(*at_ - '0');
            if (magnitude_ > (UINT64_MAX - digit) / 10) overflow_ = true;
            magnitude_ = magnitude_ * 10 + digit;
            number_ += *at_;
            ++at_;
        }
    }

    Token number_token() {
        number_.clear();
        magnitude_ = 0;
        overflow_ = false;
        bool negative = false;
        bool floating = false;
        if (peek() == '-') {
            negative = true;
            number_ += '-';
            ++at_;
            if (!digit_next()) return lex_error();
        }
        if (peek() == '0') {
            number_ += '0';
            ++at_;
        } else {
            take_digits();
        }
        if (peek() == '.') {
            floating = true;
            number_ += decimal_point();
            ++at_;
            if (!digit_next()) return lex_error();
            take_digits();
        }
        const int e = peek();
        if (e == 'e' || e == 'E') {
            floating = true;
            number_ += static_cast<char>(e);
            ++at_;
            const int sign = peek();
            if (sign == '+' || sign == '-') {
                number_ += static_cast<char>(sign);
                ++at_;
                if (!digit_next()) return lex_error();
            } else if (!digit_next()) {
                return lex_error();
            }
            take_digits();
        }
        token_end_ = position();
        if (!floating && !overflow_) {
            if (!negative) {
                unsigned_ = magnitude_;
                return Token::value_unsigned;
            }
            if (magnitude_ <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
                integer_ = magnitude_ == static_cast<std::uint64_t>(INT64_MAX) + 1
                               ? INT64_MIN
                               : -static_cast<std::int64_t>(magnitude_);
                return Token::value_integer;
            }
        }
        floating_ = std::strtod(number_.c_str(), nullptr);
        return Token::value_float;
    }

    // nlohmann writes the locale's decimal point into the number's text before strtod.
    static char decimal_point() {
        const std::lconv* conv = std::localeconv();
        return conv == nullptr || conv->decimal_point == nullptr ? '.' : *conv->decimal_point;
    }

    // --- parser ----------------------------------------------------------------------------

    // The value at the current token and all it holds: nlohmann's loop, with the same calls
    // in the same order; `in_array_` stands for its stack of open containers.
    bool read_value() {
        bool closed = false;  // a container has just been closed: go to the enclosing one
        for (;;) {
            if (!closed) {
                switch (token_) {
                    case Token::begin_object:
                        if (!sax_.start_object(static_cast<std::size_t>(-1))) return false;
                        if (next_token() == Token::end_object) {
                            if (!sax_.end_object()) return false;
                            break;
                        }
                        if (!read_key()) return false;
                        in_array_.push_back(false);
                        next_token();
                        continue;
                    case Token::begin_array:
                        if (!sax_.start_array(static_cast<std::size_t>(-1))) return false;
                        if (next_token() == Token::end_array) {
                            if (!sax_.end_array()) return false;
                            break;
                        }
                        in_array_.push_back(true);
                        continue;
                    case Token::value_float:
                        if (!std::isfinite(floating_)) return sax_.json_error(token_end_);
                        if (!sax_.number_float(floating_, number_)) return false;
                        break;
                    case Token::literal_false:
                        if (!sax_.boolean(false)) return false;
                        break;
                    case Token::literal_true:
                        if (!sax_.boolean(true)) return false;
                        break;
                    case Token::literal_null:
                        if (!sax_.null()) return false;
                        break;
                    case Token::value_integer:
                        if (!sax_.number_integer(integer_)) return false;
                        break;
                    case Token::value_unsigned:
                        if (!sax_.number_unsigned(unsigned_)) return false;
                        break;
                    case Token::value_string:
                        if (!sax_.string(text_)) return false;
                        break;
                    default:
                        return sax_.json_error(token_end_);
                }
            }
            closed = false;
            if (in_array_.empty()) return true;
            if (in_array_.back()) {
                if (next_token() == Token::value_separator) {
                    next_token();
                    continue;
                }
                if (token_ != Token::end_array) return sax_.json_error(token_end_);
                if (!sax_.end_array()) return false;
                in_array_.pop_back();
                closed = true;
                continue;
            }
            if (next_token() == Token::value_separator) {
                next_token();
                if (!read_key()) return false;
                next_token();
                continue;
            }
            if (token_ != Token::end_object) return sax_.json_error(token_end_);
            if (!sax_.end_object()) return false;
            in_array_.pop_back();
            closed = true;
        }
    }

    // A key at the current token and the separator after it.
    bool read_key() {
        if (token_ != Token::value_string) return sax_.json_error(token_end_);
        if (!sax_.key(text_)) return false;
        if (next_token() != Token::name_separator) return sax_.json_error(token_end_);
        return true;
    }

    Sax& sax_;
    const JsonPieces* pieces_ = nullptr;
    std::string piece_;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    const char* start_ = nullptr;
    std::size_t consumed_ = 0;  // bytes of the pieces before the current one

    Token token_ = Token::end_of_input;
    std::size_t token_end_ = 0;  // the error position when the current token is refused
    std::string text_;
    std::string number_;
    std::uint64_t magnitude_ = 0;
    bool overflow_ = false;
    std::uint64_t unsigned_ = 0;
    std::int64_t integer_ = 0;
    double floating_ = 0;
    std::vector<bool> in_array_;
};

}  // namespace util
