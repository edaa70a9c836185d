/*
 * Exercises the check that keeps a path taken relative to a root folder from reaching files beyond
 * it. A real folder tree with symbolic links is built in a scratch folder, then file_under_root is
 * asked for each path and its answer is compared with the exact refusal text, or with the kind of
 * entry let through. A second test covers the root itself, and the last compares pairs of paths
 * through path_lies_under_resolved_root alone.
 */
#include "thumbnails/root_guard.h"

#include <gtest/gtest.h>

#include "thumbnails/image_fixtures.h"

namespace thumbnails {
namespace {

// Each text of its own, so that a case shows which refusal it met.
constexpr RootGuardTexts TEXTS{"root missing", "outside", "metadata: "};

TEST(FileUnderRoot, RefusesEveryWayOutOfTheRoot) {
    testing_support::TempFolder scratch;
    const std::filesystem::path root = scratch / "drive";
    std::filesystem::create_directories(root / "Photos");
    // The name starts with "drive" too, so comparing the resolved paths as plain text would take
    // this folder for part of the root.
    std::filesystem::create_directories(scratch / "drive-twin");
    std::filesystem::create_directories(scratch / "outside");
    fixtures::write_file(root / "Photos" / "a.jpg", "inside");
    fixtures::write_file(scratch / "outside" / "secret.jpg", "secret");
    fixtures::write_file(scratch / "drive-twin" / "b.jpg", "twin");
    std::filesystem::create_symlink(scratch / "outside" / "secret.jpg", root / "away.jpg");
    // A relative target is resolved from the folder holding the link: from drive,
    // "../outside/secret.jpg" is the file beside the root.
    std::filesystem::create_symlink("../outside/secret.jpg", root / "relative-away.jpg");
    std::filesystem::create_symlink(root / "Photos" / "a.jpg", root / "near.jpg");
    std::filesystem::create_symlink("/etc/hostname", root / "system.jpg");
    std::filesystem::create_directory_symlink(scratch / "outside", root / "linked");
    // Points at the scratch folder itself, so "up/outside/secret.jpg" leaves the root although the
    // text asked for holds no ".." segment.
    std::filesystem::create_directory_symlink("..", root / "up");
    std::filesystem::create_directory_symlink(scratch / "drive-twin", root / "twin");
    // A link to itself can never be resolved; the system gives up with the ELOOP error that its
    // case expects.
    std::filesystem::create_symlink("loop.jpg", root / "loop.jpg");

    struct Case {
        std::string relative_path;
        std::optional<std::string> message;  // none: let through
        bool regular = true;                 // when let through
    };
    // The NUL case gives its length, 12 + 1 + 2 = 15, because a string built from the bare literal
    // would stop at the NUL. "/etc/hostname" is looked up as drive/etc/hostname, which does not
    // exist, hence a metadata message and not "outside".
    const Case cases[] = {
        {"Photos/a.jpg", std::nullopt},
        {"near.jpg", std::nullopt},  // a link that stays inside
        {"./Photos//a.jpg", std::nullopt},
        {"/Photos/a.jpg", std::nullopt},  // a leading "/" never replaces the root
        {".", std::nullopt, false},
        {"Photos", std::nullopt, false},
        {"linked", std::nullopt, false},  // a folder: not followed, not read
        {"..", "Thumbnail path cannot contain parent directory segments."},
        {"../outside/secret.jpg", "Thumbnail path cannot contain parent directory segments."},
        {"Photos/../../outside/secret.jpg",
         "Thumbnail path cannot contain parent directory segments."},
        {std::string("Photos/a.jpg\0/x", 15), "Relative paths cannot contain a NUL character."},
        {"/etc/hostname", "metadata: No such file or directory (os error 2)"},
        {"loop.jpg", "metadata: Too many levels of symbolic links (os error 40)"},
        {"away.jpg", "outside"},
        {"relative-away.jpg", "outside"},
        {"system.jpg", "outside"},
        {"linked/secret.jpg", "outside"},
        {"up/outside/secret.jpg", "outside"},
        {"up/drive-twin/b.jpg", "outside"},  // a shared prefix is no parent
        {"twin/b.jpg", "outside"},
    };
    for (const Case& c : cases) {
        auto file = file_under_root(root, c.relative_path, TEXTS);
        if (c.message) {
            ASSERT_FALSE(file) << c.relative_path;
            EXPECT_EQ(file.error(), *c.message) << c.relative_path;
            continue;
        }
        ASSERT_TRUE(file) << c.relative_path << ": " << file.error();
        EXPECT_EQ(file->info.has_value(), c.regular) << c.relative_path;
        // The added "/" keeps a sibling such as drive-twin from passing as the root; "." names the
        // root, so nothing need follow it.
        EXPECT_TRUE(file->path.string().starts_with(root.string() + "/") || c.relative_path == ".")
            << file->path;
    }
}

TEST(FileUnderRoot, RootMustBeAFolderUnlessFoundAlready) {
    testing_support::TempFolder scratch;
    fixtures::write_file(scratch / "file", "x");
    RootGuardTexts found = TEXTS;
    // Without this text the root is not refused up front. Both bad roots then fail at the metadata
    // step, for different system reasons, so just the prefix is compared.
    found.root_missing.reset();
    for (const std::filesystem::path& bad : {scratch / "none", scratch / "file"}) {
        auto refused = file_under_root(bad, "a.jpg", TEXTS);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "root missing");
        auto unchecked = file_under_root(bad, "a.jpg", found);
        ASSERT_FALSE(unchecked);
        EXPECT_TRUE(unchecked.error().starts_with("metadata: ")) << unchecked.error();
    }
}

TEST(PathLiesUnderResolvedRoot, ComparesResolvedComponents) {
    testing_support::TempFolder scratch;
    std::filesystem::create_directories(scratch / "root" / "inner");
    std::filesystem::create_directories(scratch / "rootless");
    std::filesystem::create_directory_symlink(scratch / "root", scratch / "alias");
    struct Case {
        std::filesystem::path root;
        std::filesystem::path path;
        bool expected;
    };
    const Case cases[] = {
        {scratch / "root", scratch / "root", true},
        {scratch / "root", scratch / "root" / "inner", true},
        {scratch / "alias", scratch / "root" / "inner", true},
        {scratch / "root", scratch / "alias" / "inner", true},
        {scratch / "root", scratch / "rootless", false},  // a shared prefix is no parent
        {scratch / "root" / "inner", scratch / "root", false},
    };
    for (const Case& c : cases) {
        auto under = path_lies_under_resolved_root(c.root, c.path);
        ASSERT_TRUE(under) << under.error();
        EXPECT_EQ(*under, c.expected) << c.root << " " << c.path;
    }
    // A path that does not exist cannot be resolved, so the answer is an error and not false.
    auto missing = path_lies_under_resolved_root(scratch / "root", scratch / "gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace thumbnails
