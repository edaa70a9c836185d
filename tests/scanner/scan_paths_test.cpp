/*
 * Checks three text steps on paths against tables of exact bytes: making a path printable as
 * UTF-8, cutting a root off a path, and reducing a catalogue path to one comparable form. The rule
 * for invalid bytes, one EF BF BD mark per maximal bad sequence, is tested by itself first and
 * then comes back in the last rows of the other two tables.
 */
#include "scanner/scan_paths.h"

#include <gtest/gtest.h>

namespace scanner {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(DisplayPath, ReplacesEachMaximalInvalidSequence) {
    const TextCase cases[] = {
        {"/Volumes/Disk/a.jpg", "/Volumes/Disk/a.jpg"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated 3-byte sequence: one
        {"\xE2\x82/x", "\xEF\xBF\xBD/x"},                          // a separator is never swallowed
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                          // truncated 4-byte sequence: one
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: two
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"", ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(display_path(c.input), c.expected) << c.input;
        // Validity is tied to the same row: text counts as valid exactly when display_path leaves
        // it unchanged.
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.input;
    }
}

TEST(RelativePath, MatchesRootComponentByComponent) {
    struct Case {
        std::string root, path, expected;
    };
    // "/Volumes/Disk2/a" begins with the characters of "/Volumes/Disk" but differs in a whole
    // component, so it comes back in full and not as "2/a".
    const Case cases[] = {
        {"/Volumes/Disk", "/Volumes/Disk", "."},
        {"/Volumes/Disk/", "/Volumes/Disk", "."},
        {"/Volumes/Disk", "/Volumes/Disk/Photos/2023/img.jpg", "Photos/2023/img.jpg"},
        {"/Volumes/Disk/", "/Volumes/Disk/a", "a"},
        {"/Volumes/Disk", "/Volumes/Disk2/a", "/Volumes/Disk2/a"},
        {"/", "/etc/hosts", "etc/hosts"},
        {"/r", "/r/n\xFF", "n\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relative_path(c.root, c.path), c.expected) << c.root << " " << c.path;
    }
}

TEST(NormalizeCataloguePath, GivesOneFormForTheSameDrive) {
    // Stripping trailing separators stops at the last one, so "///" gives "/"; empty input gives
    // "/" too.
    const TextCase cases[] = {
        {"/Volumes/Disk/", "/volumes/disk"},
        {"/volumes/DISK", "/volumes/disk"},
        {"\\Volumes\\Disk\\", "/volumes/disk"},
        {"/Volumes/Disk///", "/volumes/disk"},
        {"/", "/"},
        {"///", "/"},
        {"", "/"},
        {"/media/\xC3\x84RGER", "/media/\xC3\xA4rger"},  // not only ASCII letters
        {"/media/x\xFF", "/media/x\xEF\xBF\xBD"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(normalize_catalogue_path(c.input), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace scanner
