/*
 * Exercises a value that holds four optional texts, comparing all slots after each change so that
 * damage to a neighbour shows up. The tests cover replacing and clearing slots, assigning from a
 * view into the same value, copying, moving and equality. An empty text and an absent one count as
 * different throughout.
 */
#include "util/packed_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace util {
namespace {

using Texts = PackedTexts<4>;
using Views = Texts::Texts;

// The views borrow their characters, so compare them before texts is changed again.
Views views_of(const Texts& texts) {
    Views views;
    for (std::size_t i = 0; i < 4; ++i) views[i] = texts.get(i);
    return views;
}

TEST(PackedTexts, SettingOneSlotKeepsTheOthersAndTellsEmptyFromNone) {
    struct Case {
        std::size_t slot;
        std::optional<std::string_view> text;
        Views want;
    };
    // Applied in order to one value.
    const Case steps[] = {
        {2, "middle", {std::nullopt, std::nullopt, "middle", std::nullopt}},
        {0, "", {"", std::nullopt, "middle", std::nullopt}},
        {3, "last one", {"", std::nullopt, "middle", "last one"}},
        {1, "b", {"", "b", "middle", "last one"}},
        {2, std::nullopt, {"", "b", std::nullopt, "last one"}},
        {0, "first, now longer", {"first, now longer", "b", std::nullopt, "last one"}},
        {3, "", {"first, now longer", "b", std::nullopt, ""}},
    };
    Texts texts;
    EXPECT_EQ(views_of(texts), Views{});
    // Each step starts from the state the previous one left, so reordering or inserting steps
    // changes the later expectations.
    for (const Case& step : steps) {
        texts.set(step.slot, step.text);
        EXPECT_EQ(views_of(texts), step.want) << "slot " << step.slot;
    }
    EXPECT_EQ(texts.text(2), "");  // none reads as empty text
}

TEST(PackedTexts, SetsASlotFromAViewIntoItsOwnBlock) {
    Texts texts(Views{"photos/2024/a.jpg", std::nullopt, "jpg", std::nullopt});
    // The source view points into the value being changed. Offset 12 skips "photos/2024/" and
    // leaves "a.jpg". This must come before slot 0 is cut to 11 characters, after which substr(12)
    // would throw.
    texts.set(1, texts.text(0).substr(12));
    texts.set(0, texts.text(0).substr(0, 11));
    EXPECT_EQ(views_of(texts), (Views{"photos/2024", "a.jpg", "jpg", std::nullopt}));
}

TEST(PackedTexts, CopiesAreDeepAndMovesLeaveNothing) {
    const Texts original(Views{"a", std::nullopt, "", "d"});
    Texts copy = original;
    EXPECT_EQ(copy, original);
    // The new text is longer than the old one, and the original must not notice.
    copy.set(0, "changed");
    EXPECT_EQ(original.get(0), "a");
    EXPECT_NE(copy, original);

    Texts moved = std::move(copy);
    EXPECT_EQ(moved.get(0), "changed");
    EXPECT_EQ(views_of(copy), Views{});  // a moved-from value holds no texts
    copy = moved;
    EXPECT_EQ(copy, moved);

    // Equal texts in other slots, or empty against none, are different values.
    EXPECT_NE(Texts(Views{"ab", "", std::nullopt, std::nullopt}),
              Texts(Views{"a", "b", std::nullopt, std::nullopt}));
    // One present but empty text must differ from a value with no texts at all.
    EXPECT_NE(Texts(Views{"", std::nullopt, std::nullopt, std::nullopt}), Texts());
}

}  // namespace
}  // namespace util
