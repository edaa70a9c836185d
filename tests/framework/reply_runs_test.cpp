/*
 * Checks how JSON text is marked so that long arrays can be parsed in runs of whole elements.
 * `marked` feeds the pieces to ReplyRuns and gathers the output, and `read` turns the marks back
 * into brackets and commas while parsing each run. The round trip must give the original text,
 * byte for byte, wherever the pieces were split. Fixed seeds make the random splits and values
 * repeat from one run of the tests to the next.
 */
#include "framework/reply_runs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace {

using framework::END_MARK;
using framework::ReplyRuns;
using framework::RUN_MARK;

struct Marked {
    std::string text;
    bool ok = true;
};

Marked marked(const std::vector<std::string>& pieces, std::size_t run_bytes) {
    Marked result;
    ReplyRuns runs(
        [&](std::string_view out) {
            result.text.append(out);
            return true;
        },
        run_bytes);
    // put stands on the left of && so that it still runs after an earlier failure; the other way
    // round, the remaining pieces would be skipped.
    for (const std::string& piece : pieces) result.ok = runs.put(piece) && result.ok;
    result.ok = runs.finish() && result.ok;
    return result;
}

// What the page does with the marks: the text they stand for, and each run as the page parses
// it. A run that is not a list of whole elements fails here.
struct Read {
    std::string text;
    std::size_t runs = 0;
    std::size_t arrays = 0;
};

Read read(const std::string& marked) {
    Read result;
    bool in_array = false;
    std::string run;
    auto end_run = [&] {
        // The brackets make the run an array again, so a cut inside a string or a nested value
        // shows up as a parse error.
        EXPECT_NO_THROW(nlohmann::json::parse("[" + run + "]")) << run;
        result.text += run;
        run.clear();
        ++result.runs;
    };
    for (char c : marked) {
        // RUN_MARK has two meanings: the first one stands for the opening bracket, a later one in
        // the same array for the comma between two runs. `[1,2]` cut after the 1 is mark, 1, mark,
        // 2, END_MARK.
        if (c == RUN_MARK) {
            if (in_array) {
                end_run();
                result.text += ',';
            } else {
                result.text += '[';
                in_array = true;
            }
        } else if (c == END_MARK) {
            EXPECT_TRUE(in_array);
            end_run();
            result.text += ']';
            in_array = false;
            ++result.arrays;
        } else if (in_array) {
            run += c;
        } else {
            result.text += c;
        }
    }
    EXPECT_FALSE(in_array) << "a run left open";
    return result;
}

std::vector<std::string> in_pieces(const std::string& text, std::mt19937& random) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size();) {
        // A size of 0 gives an empty piece on purpose. The last piece may ask for more than is
        // left, which substr clamps. Sizes count bytes, so multi-byte characters get split as
        // well.
        std::size_t size = std::uniform_int_distribution<std::size_t>(0, 9)(random);
        pieces.push_back(text.substr(at, size));
        at += size;
    }
    return pieces;
}

TEST(ReplyRuns, CutsLongArraysNearTheTopIntoRunsOfWholeElementsAndLeavesTheRest) {
    const std::string tricky =
        R"({"n":"a[b]c,d{e}\"f\\","m":[",",["]"],{"]":"\\\""}],"u":"写真 🚀"})";
    std::string entries;
    for (int i = 0; i < 12; ++i) entries += (i ? "," : "") + tricky;
    // [name, text, runs expected, arrays cut]
    const std::vector<std::tuple<std::string, std::string, std::size_t, std::size_t>> cases = {
        {"nothing", "", 0, 0},
        {"a scalar", "\"[1,2,3,4,5,6,7,8,9]\"", 0, 0},
        {"a short array", "[1,2]", 0, 0},
        {"a long array of numbers", "[10,20,30,40,50,60,70,80,90]", 3, 1},
        {"the scan's shape", R"({"entries":[)" + entries + R"(],"errors":[],"root":"/x"})", 12, 1},
        {"a list of lists: the outer one", "[[1,2,3,4,5,6],[7,8,9,10,11,12],[13]]", 3, 1},
        {"deeper than a member: left", R"({"a":{"b":[1,2,3,4,5,6,7,8,9,10,11,12]}})", 0, 0},
        {"two long members", R"({"a":[1,2,3,4,5,6,7,8,9],"b":["xxxxxxxxxxx","y"]})", 4, 2},
        {"spaces around the elements", "[ 1 ,\n 22222222 , 3 ,\t4444444444 ]", 2, 1},
        {"one long element: nowhere to cut", R"(["aaaaaaaaaaaaaaaaaaaaaaa"])", 0, 0},
        {"an array never closed", "[1,2", 0, 0},
    };
    for (const auto& [name, text, runs, arrays] : cases) {
        // Seeding again for each case keeps its splits the same when other cases are added or
        // removed.
        std::mt19937 random(1);
        for (int round = 0; round < 20; ++round) {
            // Round 0 passes the text whole; the other 19 split it at random.
            std::vector<std::string> pieces =
                round == 0 ? std::vector<std::string>{text} : in_pieces(text, random);
            Marked got = marked(pieces, 8);
            EXPECT_TRUE(got.ok) << name;
            Read back = read(got.text);
            EXPECT_EQ(back.text, text) << name;
            EXPECT_EQ(back.runs, runs) << name;
            EXPECT_EQ(back.arrays, arrays) << name;
        }
    }
}

// Random values through nlohmann's own writing, compact and indented, in random pieces.
nlohmann::json random_value(std::mt19937& random, int depth) {
    const std::vector<std::string> strings = {"",   "[",    "]",    ",", "{}", "\"",
                                              "\\", "\\\"", "a\nb", "ü", "🚀",  "x,y]"};
    // Below depth 3 only numbers, strings and null are drawn, so that the recursion ends.
    int kind = std::uniform_int_distribution<int>(0, depth > 3 ? 2 : 4)(random);
    auto count = [&] { return std::uniform_int_distribution<int>(0, 12)(random); };
    switch (kind) {
        case 0:
            return std::uniform_int_distribution<int>(-1000, 1000)(random);
        case 1:
            return strings[std::uniform_int_distribution<std::size_t>(0,
                                                                      strings.size() - 1)(random)];
        case 2:
            return nullptr;
        case 3: {
            nlohmann::json list = nlohmann::json::array();
            for (int i = count(); i > 0; --i) list.push_back(random_value(random, depth + 1));
            return list;
        }
        default: {
            nlohmann::json object = nlohmann::json::object();
            for (int i = count(); i > 0; --i) {
                // With counts up to 12 and twelve strings, the keys of one object are distinct: 1
                // gives `[1`, and 12 wraps to the empty string and gives `12`.
                object[strings[static_cast<std::size_t>(i) % strings.size()] + std::to_string(i)] =
                    random_value(random, depth + 1);
            }
            return object;
        }
    }
}

TEST(ReplyRuns, RandomValuesComeBackAsTheyWereWritten) {
    std::mt19937 random(7);
    std::size_t cut = 0;
    for (int round = 0; round < 400; ++round) {
        nlohmann::json value = random_value(random, 0);
        // An indent of -1 writes compact text, 2 puts line breaks and spaces around the elements.
        std::string text = value.dump(round % 2 == 0 ? -1 : 2);
        // Small limits cut at nearly any comma, large ones leave many arrays whole.
        std::size_t run_bytes = std::uniform_int_distribution<std::size_t>(1, 64)(random);
        Marked got = marked(in_pieces(text, random), run_bytes);
        Read back = read(got.text);
        ASSERT_EQ(back.text, text) << run_bytes;
        cut += back.arrays;
    }
    // Text that was never marked would also come back unchanged, so the test insists that a fair
    // number of arrays were cut.
    EXPECT_GT(cut, 50u);
}

TEST(ReplyRuns, StopsOnceNobodyReads) {
    std::size_t outs = 0;
    ReplyRuns runs(
        [&](std::string_view) {
            ++outs;
            return false;
        },
        4);
    EXPECT_FALSE(runs.put("[1,2,3,4,5,6,7,8]"));
    EXPECT_FALSE(runs.put("[1]"));
    EXPECT_FALSE(runs.finish());
    // One call in total: the refused output is not offered again by the second put or by finish.
    EXPECT_EQ(outs, 1u);
}

}  // namespace
