/*
 * Checks parsing of semantic versions and their ordering. Parsing is tested as a plain yes or no,
 * and the comparison runs on pairs that parse first.
 */
#include "util/semver.h"

#include <gtest/gtest.h>

namespace {

TEST(SemanticVersion, ParsesOnlyWellFormedVersions) {
    // The last entry is the largest unsigned 64-bit number and must be accepted; one more, in the
    // list below, must be refused rather than wrap.
    for (const char* good : {"0.1.0", "1.10.0", "0.1.0-rc.1", "1.0.0-alpha-1.x", "1.0.0+build.7",
                             "1.0.0-rc.1+sha.5114f85", "18446744073709551615.0.0"}) {
        EXPECT_TRUE(util::parse_semantic_version(good)) << good;
    }
    for (const char* bad :
         {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.03", "v1.2.3", "1.2.3-", "1.2.3-rc..1",
          "1.2.3-01", "1.2.3+", "1.2.3+a..b", "1.2.3 ", "18446744073709551616.0.0", "1.2.3-é"}) {
        EXPECT_FALSE(util::parse_semantic_version(bad)) << bad;
    }
}

TEST(SemanticVersion, ComparesByPrecedence) {
    struct Case {
        const char* a;
        const char* b;
        // The exact result expected for a against b. Numeric identifiers compare as numbers, so
        // beta.2 precedes beta.11, and build metadata is ignored, giving 0.
        int order;
    } cases[] = {
        {"0.1.1", "0.1.0", 1},
        {"1.10.0", "1.9.0", 1},
        {"0.1.0-rc.1", "0.1.0", -1},
        {"0.1.0+build.9", "0.1.0+build.1", 0},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-beta.11", "1.0.0-rc.1", -1},
        {"2.0.0", "10.0.0", -1},
    };
    for (const auto& c : cases) {
        auto a = util::parse_semantic_version(c.a);
        auto b = util::parse_semantic_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(util::compare_semantic_versions(*a, *b), c.order) << c.a << " vs " << c.b;
        // Swapping the operands must flip the sign, and 0 must stay 0.
        EXPECT_EQ(util::compare_semantic_versions(*b, *a), -c.order) << c.b << " vs " << c.a;
    }
}

}  // namespace
