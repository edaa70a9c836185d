// The reader must be indistinguishable from nlohmann's strict sax_parse: the same events, values
// and error positions, read whole or in pieces of any size.
#include "util/json_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes every event as a line; stops after `budget` events when it is set.
struct Recorder {
    std::vector<std::string> events;
    // The cast gives the largest size_t, a count no test reaches, so by default nothing is
    // stopped.
    std::size_t budget = static_cast<std::size_t>(-1);

    // The event is stored before the budget is checked, so the refused event is still in the list.
    // With a budget of 3, the first two calls return true and the third is recorded and returns
    // false.
    bool take(std::string event) {
        events.push_back(std::move(event));
        return events.size() < budget;
    }
    bool null() { return take("null"); }
    bool boolean(bool v) { return take(v ? "true" : "false"); }
    bool number_integer(std::int64_t v) { return take("int " + std::to_string(v)); }
    bool number_unsigned(std::uint64_t v) { return take("uint " + std::to_string(v)); }
    bool number_float(double v, const std::string& text) {
        char exact[64];
        // Hexadecimal floating point shows a double exactly, so values differing in the last bit,
        // or 0.0 and -0.0, give different lines. The source text is appended because it must match
        // too.
        std::snprintf(exact, sizeof exact, "%a", v);
        return take("float " + std::string(exact) + " " + text);
    }
    bool string(std::string& v) { return take("string " + v); }
    bool key(std::string& v) { return take("key " + v); }
    // The announced size is part of the line, so both parsers must also pass the same count,
    // including the value nlohmann uses for an unknown size.
    bool start_object(std::size_t n) { return take("{" + std::to_string(n)); }
    bool end_object() { return take("}"); }
    bool start_array(std::size_t n) { return take("[" + std::to_string(n)); }
    bool end_array() { return take("]"); }
    // Part of the SAX interface nlohmann expects; JSON text has no binary values, so it is not
    // reached here.
    bool binary(nlohmann::json::binary_t&) { return take("binary"); }
    // Called by nlohmann. It writes the same line as json_error, which keeps only the position in
    // the comparison and leaves the token and exception out. Errors bypass the budget.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) {
        events.push_back("error at " + std::to_string(position));
        return false;
    }
    bool json_error(std::size_t position) {
        events.push_back("error at " + std::to_string(position));
        return false;
    }
};

struct Outcome {
    bool ok;
    std::vector<std::string> events;
    // Both members count: a run that was stopped and one that succeeded may have recorded the same
    // events.
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Outcome. It turns a failed comparison into a readable event list.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << (o.ok ? "ok" : "stopped");
    for (const auto& e : o.events) *os << " | " << e;
}

Outcome nlohmann_read(const std::string& text, std::size_t budget) {
    Recorder r;
    r.budget = budget;
    // The final true asks for strict parsing: anything but whitespace after the first value is an
    // error, as in "[1]x".
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &r,
                                              nlohmann::json::input_format_t::json, true);
    return {ok, r.events};
}

Outcome reader_read(const std::string& text, std::size_t budget) {
    Recorder r;
    r.budget = budget;
    // The view borrows text, which outlives the temporary reader.
    const bool ok = util::JsonReader<Recorder>(r, std::string_view(text)).read();
    return {ok, r.events};
}

// The same text in pieces cut at `cuts` (ascending offsets), with an empty piece among them.
Outcome pieces_read(const std::string& text, const std::vector<std::size_t>& cuts,
                    std::size_t budget) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    // Each cut closes the piece begun at the previous one, so the offsets must ascend; otherwise
    // cut - from would wrap around.
    for (std::size_t cut : cuts) {
        pieces.push_back(text.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(text.substr(from));
    // An empty piece must not be taken for the end of input, which only a false return signals.
    // For "abc" cut at 1 and 2 the pieces become "a", "", "b", "c"; a single piece gets the empty
    // one in front.
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(pieces.size() / 2), "");
    std::size_t next = 0;
    // Once the pieces run out, next stays at the end, so repeated calls keep returning false and
    // leave piece untouched.
    const util::JsonPieces give = [&](std::string& piece) {
        if (next == pieces.size()) return false;
        piece = pieces[next++];
        return true;
    };
    Recorder r;
    r.budget = budget;
    const bool ok = util::JsonReader<Recorder>(r, give).read();
    return {ok, r.events};
}

// Takes nlohmann's outcome as the expected one, then compares the reader on the whole text and on
// single bytes. The same budget goes to all three runs, so they must also stop at the same event.
void expect_same(const std::string& text, std::size_t budget = static_cast<std::size_t>(-1)) {
    const Outcome expected = nlohmann_read(text, budget);
    EXPECT_EQ(reader_read(text, budget), expected) << "whole: " << nlohmann::json(text).dump();
    std::vector<std::size_t> every;
    // Offsets 0 and size are left out because they would only add empty pieces. Texts of zero or
    // one byte get no cuts.
    for (std::size_t i = 1; i < text.size(); ++i) every.push_back(i);
    EXPECT_EQ(pieces_read(text, every, budget), expected)
        << "byte by byte: " << nlohmann::json(text).dump();
}

TEST(JsonReader, TakesWhatNlohmannTakesAndRefusesWhereItRefuses) {
    // No expected results are written down; they come from nlohmann at run time, so a new case is
    // just a text. Several stand in pairs around a limit: 18446744073709551615 is the largest
    // unsigned 64-bit value and the next integer no longer fits. Texts holding a NUL byte need an
    // explicit length, or they would end at it.
    const std::vector<std::string> cases = {
        // values
        R"({"a":[1,-2,3.5,-0,0,-0.0,1e3,1E-3,2e+2,true,false,null,"x"],"b":{},"c":[]})",
        "  [ 1 , 2 ]\t\r\n", "\"\"", "0", "-0", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890", "1e308",
        "1e309", "-1e400", "1e-400", "[[[[[]]]]]", "{\"a\":{\"b\":{\"c\":[{}]}}}",
        // strings: escapes, surrogates, UTF-8 at its edges
        R"(["\"\\\/\b\f\n\r\t","\u0000","\u00e9\u20AC","\ud83d\ude00","\uD800\uDC00"])",
        "[\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\""
        "]",
        "\"\x7F\"", "{\"k\xC3\xA9\":1}",
        // refused in strings
        "\"abc", "\"a\x01\"", "\"\\x\"", "\"\\u12G4\"", "\"\\u12\"", "\"\\ud800\"", "\"\\ud800x\"",
        "\"\\ud800\\x\"", "\"\\ud800\\u0041\"", "\"\\ud800\\udc0\"", "\"\\udc00\"", "\"\xC1\x80\"",
        "\"\xC2\x7F\"", "\"\xE0\x9F\x80\"", "\"\xED\xA0\x80\"", "\"\xF0\x8F\x80\x80\"",
        "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "\"\xE1\x80\"", "\"\\",
        // refused numbers and literals
        "-", "-a", "01", "1.", "1.e3", "1e", "1e+", "1ex", "--1", "+1", ".5", "tru", "trUe", "nul",
        "fals", "t", "x", "[1 2]", "[1,]", "[,1]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{1:2}",
        "{\"a\":1 \"b\":2}", "[1}", "{\"a\":1]", "]", ":", "",
        // the input's end and its edges
        "   ", "[", "[1", "{", "{\"a\"", "{\"a\":", "[1]x", "[1] [2]", std::string("[1]\0x", 5),
        std::string("[\0]", 3), std::string("\0", 1), "\xEF\xBB\xBF[1]", "\xEF\xBB[1]", "\xEF[1]",
        "\xEF", " \xEF\xBB\xBF[1]", "[\"a\"\xEF]"};
    for (const auto& text : cases) expect_same(text);
}

TEST(JsonReader, StopsWhereTheSaxStops) {
    const std::string text = R"({"a":[1,{"b":"c"},[true,null]],"d":2.5})";
    // The text produces 16 events, from the opening brace to the closing one, so these budgets
    // refuse each event once, the last included. Changing the text means recounting the upper
    // bound.
    for (std::size_t budget = 1; budget <= 16; ++budget) expect_same(text, budget);
}

// Random texts near JSON: valid values, then bytes changed, dropped or doubled.
TEST(JsonReader, AgreesOnRandomTextsWholeAndInPieces) {
    // The seed is fixed and the engine's sequence is set by the standard, so a failing round comes
    // back on the next run.
    std::mt19937 random(20261217);
    const std::vector<std::string> atoms = {"0",
                                            "-1",
                                            "12",
                                            "3.25",
                                            "-0.5e-3",
                                            "1E9",
                                            "18446744073709551616",
                                            "true",
                                            "false",
                                            "null",
                                            "\"\"",
                                            "\"a b\"",
                                            "\"\\u00e9\"",
                                            "\"\\ud83d\\ude00\"",
                                            "\"\\n\\\"\"",
                                            "\"\xC3\xA9\xE2\x82\xAC\"",
                                            "\"\xF0\x9F\x98\x80\""};
    // Held in a std::function so that the lambda can call itself through the captured name.
    std::function<std::string(int)> value = [&](int depth) -> std::string {
        const int pick = static_cast<int>(random() % 10);
        // Picks 0 to 4 give an atom, 5 to 7 an array, 8 and 9 an object. Beyond depth 3 only atoms
        // remain, which ends the recursion and limits nesting to four containers.
        if (depth > 3 || pick < 5) return atoms[random() % atoms.size()];
        const int n = static_cast<int>(random() % 4);
        std::string out = pick < 8 ? "[" : "{";
        for (int i = 0; i < n; ++i) {
            if (i != 0) out += random() % 2 ? "," : " , ";
            // Indexes 13 to 15 are string atoms, the only kind valid as a key. Inserting or
            // removing atoms before them shifts this range.
            if (pick >= 8) out += atoms[13 + random() % 3] + ":";
            out += value(depth + 1);
        }
        return out + (pick < 8 ? "]" : "}");
    };
    // The NUL is appended separately because building a string from a literal stops at the first
    // one.
    const std::string noise =
        std::string("{}[]:,\"\\ -+.eE0u\x01\x80\xC3\xED\xEF\xBB\xBF") + std::string(1, '\0');
    for (int round = 0; round < 3000; ++round) {
        std::string text = value(0);
        // Zero, one or two changes, so some rounds keep a valid text.
        const int changes = static_cast<int>(random() % 3);
        // Erasing can empty a one-byte text such as "0"; the check then prevents a remainder by
        // zero below.
        for (int i = 0; i < changes && !text.empty(); ++i) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
                case 0:
                    text[at] = noise[random() % noise.size()];
                    break;
                case 1:
                    text.erase(at, 1);
                    break;
                default:
                    text.insert(at, 1, text[at]);
                    break;
            }
        }
        const Outcome expected = nlohmann_read(text, static_cast<std::size_t>(-1));
        // Changed bytes may break UTF-8, on which dump would throw by default; the replace handler
        // keeps the failure message printable.
        ASSERT_EQ(reader_read(text, static_cast<std::size_t>(-1)), expected)
            << nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::vector<std::size_t> cuts;
        for (std::size_t i = 1; i < text.size(); ++i) {
            // About one offset in four becomes a cut, so pieces vary in length and may split an
            // escape, a number or a multibyte character.
            if (random() % 4 == 0) cuts.push_back(i);
        }
        ASSERT_EQ(pieces_read(text, cuts, static_cast<std::size_t>(-1)), expected)
            << nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace
