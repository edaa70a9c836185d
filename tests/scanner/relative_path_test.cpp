#include "scanner/relative_path.h"

#include <gtest/gtest.h>

namespace scanner {
namespace {

TEST(PathFromRelativePath, JoinsPiecesBelowTheRootAndRefusesParentSegments) {
    struct Case {
        std::string relative;
        std::string expected;  // empty: refused
    };
    const Case cases[] = {
        {"a/b", "/R/a/b"},
        {"./a//b/", "/R/a/b"},
        {"/a/b", "/R/a/b"},  // a leading "/" never replaces the root
        {"", "/R"},
        {".", "/R"},
        {"a/../b", ""},  // refused although it would stay inside
        {"..", ""},
        {"a/b/..", ""},
        {"..x/x../...", "/R/..x/x../..."},
        {"a\\b", "/R/a\\b"},
    };
    for (const Case& c : cases) {
        util::Result<std::filesystem::path> joined = path_from_relative_path("/R", c.relative);
        if (c.expected.empty()) {
            ASSERT_FALSE(joined) << c.relative;
            EXPECT_EQ(joined.error(), "Thumbnail path cannot contain parent directory segments.");
        } else {
            ASSERT_TRUE(joined) << c.relative << ": " << joined.error();
            EXPECT_EQ(joined->native(), c.expected) << c.relative;
        }
    }
}

TEST(PathFromRelativePath, RefusesANulThatWouldCutThePathShort) {
    // "sub\0x" would reach the system as "sub": the whole folder instead of one item.
    for (std::string relative : {std::string("sub\0x", 5), std::string("a/\0", 3)}) {
        util::Result<std::filesystem::path> joined = path_from_relative_path("/R", relative);
        ASSERT_FALSE(joined);
        EXPECT_EQ(joined.error(), "Relative paths cannot contain a NUL character.");
    }
}

TEST(PathFromRelativePath, KeepsTheRootAsWritten) {
    // Neither made absolute nor resolved.
    EXPECT_EQ(path_from_relative_path("drive/../x", "a")->native(), "drive/../x/a");
    EXPECT_EQ(path_from_relative_path("a\\b", "c")->native(), "a\\b/c");
    std::filesystem::path backslash = *path_from_relative_path("/R", "a\\b");
    EXPECT_EQ(std::distance(backslash.begin(), backslash.end()), 3);
}

}  // namespace
}  // namespace scanner
