/*
 * Pins how files are sorted into storage categories and how likely duplicates are grouped by
 * metadata alone. Tables of cases drive the pure functions, and fixture entries drive the
 * accumulators, which add one entry at a time to a map owned by the caller. The last test covers
 * the trimming and lower-casing rules on their own, and the expected duplicate keys follow those
 * same rules.
 */
#include "catalogue/categories.h"

#include <gtest/gtest.h>

#include "catalogue/unicode_text.h"
#include "fixture.h"

namespace {

// A missing extension and an empty one are separate inputs, hence the optional; both are expected
// to land in "other".
struct CategoryCase {
    std::optional<std::string> extension;
    std::string key;
};

TEST(StorageCategories, ExtensionsFoldOnlyAsciiLetters) {
    // The near misses matter as much as the matches. "ai" and "aif" differ in category, so a
    // prefix test would not do; "jpg " shows that nothing is trimmed here; and the accented and
    // full-width spellings show that only A to Z are folded.
    const CategoryCase cases[] = {
        {"JPG", "images"},      {"Jpeg", "images"},     {"TIFF", "images"}, {"x3f", "images"},
        {"svg", "other"},       {"heic", "other"},      {"psb", "other"},   {std::nullopt, "other"},
        {"", "other"},          {"ai", "projects"},     {"aif", "audio"},   {"AIFF", "audio"},
        {"MP4", "video"},       {"mpeg", "video"},      {"7Z", "archives"}, {"Fcpxml", "projects"},
        {"prproj", "projects"}, {"docx", "documents"},  {"jpg ", "other"},  {"JPÉG", "other"},
        {"ｊｐｇ", "other"},    {"jpgjpgjpg", "other"},
    };
    for (const CategoryCase& c : cases) {
        EXPECT_EQ(catalogue::storage_category_for_extension(c.extension).key, c.key)
            << (c.extension ? *c.extension : "(none)");
    }
}

TEST(StorageCategories, TotalsCountZeroByteFilesAndOnlyMetCategories) {
    catalogue::StorageTotals totals;
    catalogue::add_storage_stats(totals, catalogue_test::file("a.JPG", 100));
    // The empty file adds no bytes but still counts: "images" ends with 100 + 0 = 100 bytes in 2
    // files.
    catalogue::add_storage_stats(totals, catalogue_test::file("b.png", 0));
    catalogue::add_storage_stats(totals, catalogue_test::file("README", 7));
    // Two categories, not the whole list: one appears in the map only once a file falls into it.
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals.at("images").label, "Images");
    EXPECT_EQ(totals.at("images").total_bytes, 100u);
    EXPECT_EQ(totals.at("images").file_count, 2u);
    EXPECT_EQ(totals.at("other").label, "Other");
    EXPECT_EQ(totals.at("other").file_count, 1u);
}

// An empty `key` means the entry must get no key at all and so can never be grouped.
struct KeyCase {
    const char* what;
    bool is_directory;
    std::uint64_t size;
    std::string name;
    std::optional<std::string> extension;
    std::optional<std::string> modified_at;
    std::optional<std::string> key;
};

TEST(DuplicateKey, BuildsFromTrimmedFoldedParts) {
    const std::string T = "2024-03-01T10:00:00Z";
    // The expected keys join size, name, extension and time with the byte 0x1f. The literals are
    // split after \x1f wherever a hex digit follows, because a hex escape takes in as many hex
    // digits as it finds: "\x1f" directly before "2024" would be read as one oversized escape.
    const KeyCase cases[] = {
        {"plain", false, 120, "Photo.JPG", "JPG", T,
         "120\x1fphoto.jpg\x1fjpg\x1f"
         "2024-03-01T10:00:00Z"},
        {"no extension", false, 5, "Makefile", std::nullopt, T,
         "5\x1fmakefile\x1f\x1f"
         "2024-03-01T10:00:00Z"},
        {"ends trimmed, inside kept", false, 9, "\u00a0 My  File.txt\u3000", " TXT\t",
         " " + T + "\n",
         "9\x1fmy  file.txt\x1ftxt\x1f"
         "2024-03-01T10:00:00Z"},
        {"time keeps its case", false, 9, "a", "b", "2024-03-01t10:00:00z",
         "9\x1f"
         "a\x1f"
         "b\x1f"
         "2024-03-01t10:00:00z"},
        {"full lower-case mapping", false, 3, "ẞIG ÉTÉ.TXT", "TXT", T,
         "3\x1fßig été.txt\x1ftxt\x1f"
         "2024-03-01T10:00:00Z"},
        {"no Turkish special case", false, 3, "İI", std::nullopt, T,
         "3\x1fi\u0307i\x1f\x1f"
         "2024-03-01T10:00:00Z"},
        {"folder", true, 10, "a", std::nullopt, T, std::nullopt},
        {"empty file", false, 0, "a.txt", "txt", T, std::nullopt},
        {"no time", false, 10, "a.txt", "txt", std::nullopt, std::nullopt},
        {"blank time", false, 10, "a.txt", "txt", "   ", std::nullopt},
        {"Unicode-blank time", false, 10, "a.txt", "txt", "\u2003\u00a0", std::nullopt},
        {"largest size", false, UINT64_MAX, "a", std::nullopt, T,
         "18446744073709551615\x1f"
         "a\x1f\x1f"
         "2024-03-01T10:00:00Z"},
    };
    // The views point into the case itself, which outlives the call.
    for (const KeyCase& c : cases) {
        std::optional<std::string_view> extension, modified_at;
        if (c.extension) extension = *c.extension;
        if (c.modified_at) modified_at = *c.modified_at;
        EXPECT_EQ(catalogue::duplicate_metadata_key(c.is_directory, c.size, c.name, extension,
                                                    modified_at),
                  c.key)
            << c.what;
    }
}

TEST(DuplicateKey, AccumulatesIndexesInOrderMet) {
    std::vector<scanner::ScanEntry> entries = {
        catalogue_test::file("x/Photo.JPG", 120),   catalogue_test::file("y/photo.jpg", 120),
        catalogue_test::file("z/ photo.jpg ", 120), catalogue_test::file("p ho.jpg", 120),
        catalogue_test::file("empty.jpg", 0),       catalogue_test::folder("x"),
    };
    // The first three entries differ only in folder, letter case and outer spaces, so they share a
    // key. The space inside "p ho.jpg" gives it a key of its own, and the empty file and the
    // folder get none, which leaves two groups.
    catalogue::DuplicateMap map;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        catalogue::add_duplicate_stats(map, entries[i], i);
    }
    ASSERT_EQ(map.size(), 2u);
    const auto& group = map.at(
        "120\x1fphoto.jpg\x1fjpg\x1f"
        "2024-03-01T10:00:00Z");
    // The first index is held apart from the later ones, so count() is 1 + 2 = 3.
    EXPECT_EQ(group.first_entry, 0u);
    EXPECT_EQ(group.more_entries, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(group.count(), 3u);
    EXPECT_EQ(group.size_bytes, 120u);
}

TEST(UnicodeText, TrimAndLower) {
    // U+0085 and U+2028 are white space and go; the zero-width space U+200B is not and stays.
    EXPECT_EQ(catalogue::trim_white_space("\u0085\u2028 a b \u200b"), "a b \u200b");
    EXPECT_EQ(catalogue::trim_white_space(" \t\n"), "");
    // A byte that is not valid UTF-8 must survive trimming unchanged.
    EXPECT_EQ(catalogue::trim_white_space("\xff "), "\xff");
    // Lower-casing looks at context: a capital sigma at the end of a word becomes ς, elsewhere σ.
    EXPECT_EQ(catalogue::unicode_lower("ÀÉÎ ΣΑΣ"), "àéî σας");
    EXPECT_EQ(catalogue::ascii_lower("ÀBC"), "Àbc");
}

}  // namespace
