/*
 * Runs generate_thumbnail against a real folder tree and checks its three kinds of answer: a
 * thumbnail, null, or an error message. Each fixture test gets a fresh tree from SetUp and passes
 * the root, a relative path and the shared sources through run. Symbolic links in the tree
 * separate paths that resolve inside the root from those that leave it. One test builds folders
 * deeper than PATH_MAX and has to delete them itself before the temporary folder is cleaned up.
 * The last test needs no files and checks the JSON form and the byte count.
 */
#include "thumbnails/generate_thumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "thumbnails/image_fixtures.h"
#include "util/base64.h"

namespace thumbnails {
namespace {

// A scan root with one photo, a folder, and links that point inside and outside it.
class GenerateThumbnail : public ::testing::Test {
  protected:
    // Declared before root, which is built from it, and so also destroyed after it.
    testing_support::TempFolder scratch;
    std::filesystem::path root = scratch / "drive";
    // The helper path names nothing on disk, so no result in these tests can depend on a helper
    // program.
    ThumbnailSources sources = thumbnail_sources_with_helper("/nonexistent/helper");

    void SetUp() override {
        std::filesystem::create_directories(root / "Photos");
        std::filesystem::create_directories(scratch / "outside");
        // Orientation 6 means a quarter turn: the stored 96 × 64 pixels are meant to be shown as
        // 64 × 96, which lets a test see whether the turn was applied.
        fixtures::write_file(root / "Photos" / "a.jpg", fixtures::jpeg_with_orientation(96, 64, 6));
        fixtures::write_file(scratch / "outside" / "secret.jpg", fixtures::jpeg(32, 32));
        fixtures::write_file(root / "notes.txt", "text");
        std::filesystem::create_symlink(scratch / "outside" / "secret.jpg", root / "away.jpg");
        std::filesystem::create_symlink(root / "Photos" / "a.jpg", root / "near.jpg");
        std::filesystem::create_directory_symlink(scratch / "outside", root / "linked");
    }

    // The outer Result carries an error message and the inner optional is empty for a null answer,
    // so a test has to check both levels before it reads the thumbnail.
    util::Result<std::optional<ScanThumbnail>> run(const std::string& relative_path) {
        return generate_thumbnail(root.string(), relative_path, sources);
    }
};

TEST_F(GenerateThumbnail, AnswersAPortraitJpegWithItsOwnSize) {
    auto thumbnail = run("Photos/a.jpg");
    ASSERT_TRUE(thumbnail) << thumbnail.error();
    ASSERT_TRUE(thumbnail->has_value());
    const ScanThumbnail& t = **thumbnail;
    EXPECT_EQ(t.content_type, "image/jpeg");
    // The pixels are already turned, so an orientation passed along as well would make a viewer
    // turn them a second time.
    EXPECT_FALSE(t.orientation);
    auto bytes = util::base64_decode(t.data_base64);
    ASSERT_TRUE(bytes);
    // The size counts the decoded image bytes, not the longer base64 text and, as the next check
    // shows, not the source file.
    EXPECT_EQ(t.size_bytes, bytes->size());
    EXPECT_NE(t.size_bytes, std::filesystem::file_size(root / "Photos" / "a.jpg"));
    auto size = fixtures::image_size(*bytes);
    EXPECT_LT(size.width, size.height);  // rotated once, by the image service
    EXPECT_FALSE(fixtures::jpeg_has_metadata(*bytes));
}

// Walks through paths that give no thumbnail and tells null from an error. Things that exist but
// are no image, such as a folder or a text file, answer null, while a forbidden, absent or outside
// path answers a message.
TEST_F(GenerateThumbnail, AnswersNullOrAMessage) {
    struct Case {
        std::string relative_path;
        std::optional<std::string> message;  // none: the answer is null
    };
    const Case cases[] = {
        {".", std::nullopt},
        {"", std::nullopt},
        {"Photos", std::nullopt},
        {"notes.txt", std::nullopt},
        {"linked", std::nullopt},  // not a regular file: null before the resolved test
        {"../drive/Photos/a.jpg", "Thumbnail path cannot contain parent directory segments."},
        {"Photos/../Photos/a.jpg", "Thumbnail path cannot contain parent directory segments."},
        {"missing.jpg",
         "Could not read thumbnail file metadata: No such file or directory (os error 2)"},
        {"away.jpg", "Thumbnail path is outside the selected scan root."},
        {"linked/secret.jpg", "Thumbnail path is outside the selected scan root."},
    };
    for (const Case& c : cases) {
        auto answer = run(c.relative_path);
        if (c.message) {
            ASSERT_FALSE(answer) << c.relative_path;
            EXPECT_EQ(answer.error(), *c.message);
        } else {
            ASSERT_TRUE(answer) << c.relative_path << ": " << answer.error();
            EXPECT_FALSE(answer->has_value()) << c.relative_path;
        }
    }
    // The counterpart of away.jpg: a link is accepted when its target resolves inside the root.
    auto near = run("near.jpg");
    ASSERT_TRUE(near) << near.error();
    EXPECT_TRUE(near->has_value());
}

TEST_F(GenerateThumbnail, RootMustBeAnExistingFolder) {
    // The name a.jpg exists under neither bad root, so getting the root message shows that the
    // root is checked before the relative path.
    for (const std::filesystem::path& bad : {scratch / "none", root / "notes.txt"}) {
        auto answer = generate_thumbnail(bad.string(), "a.jpg", sources);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), THUMBNAIL_ROOT_MISSING);
    }
}

// Makes `depth` folders of 200-character names below `fd`, answering the innermost one's fd.
int make_deep_folders(int fd, int depth) {
    std::string name(200, 'd');
    for (int i = 0; i < depth; ++i) {
        ::mkdirat(fd, name.c_str(), 0755);
        int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = inner;
    }
    return fd;
}

// Twelve levels give 12 · 200 + 11 = 2411 characters, which fits in one link target. Two such
// stretches in a row exceed the 4096 of PATH_MAX.
std::string deep_link_target(int depth) {
    std::string target;
    for (int i = 0; i < depth; ++i) target += std::string(200, 'd') + (i + 1 < depth ? "/" : "");
    return target;
}

TEST_F(GenerateThumbnail, UnresolvablePathAnswersTheMetadataMessage) {
    // Two links of 12 levels each: the kernel follows them, but the resolved path is longer than
    // PATH_MAX, so realpath fails where stat succeeded.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    fd = make_deep_folders(fd, 12);
    // The twelfth folder stays open through `fd` because the link "more" is created in it later,
    // while the duplicate is used up by the second descent.
    int deeper = ::dup(fd);
    deeper = make_deep_folders(deeper, 12);
    std::string jpeg = fixtures::jpeg(16, 16);
    int file = ::openat(deeper, "a.jpg", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, jpeg.data(), jpeg.size()), static_cast<ssize_t>(jpeg.size()));
    ::close(file);
    ::close(deeper);
    // The target is relative to the folder that holds the link, so "more" leads from level 12 to
    // level 24 and "deep" leads from the root to level 12.
    ASSERT_EQ(::symlinkat(deep_link_target(12).c_str(), fd, "more"), 0);
    ::close(fd);
    ASSERT_EQ(::symlink(deep_link_target(12).c_str(), (root / "deep").c_str()), 0);

    auto answer = run("deep/more/a.jpg");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              std::string(THUMBNAIL_METADATA_FAILED) + "File name too long (os error 36)");

    // remove_all cannot reach below PATH_MAX; rm walks by descriptor.
    platform::ChildOptions remove{{"rm", "-rf", "--", root.string()}, false};
    auto child = platform::start_child(remove);
    ASSERT_TRUE(child);
    ASSERT_TRUE(platform::wait_child(std::move(*child), std::nullopt));
}

// Compares whole strings because the order of the keys is part of what is checked. An absent
// orientation is written as null instead of being left out, and an absent thumbnail is a bare
// null.
TEST(ScanThumbnailJson, KeysInOrderAndNullWhenAbsent) {
    struct Case {
        std::optional<ScanThumbnail> value;
        std::string expected;
    };
    const Case cases[] = {
        {ScanThumbnail{"image/jpeg", "AAEC", 3, std::uint16_t{6}},
         R"({"contentType":"image/jpeg","dataBase64":"AAEC","sizeBytes":3,"orientation":6})"},
        {ScanThumbnail{"image/png", "", 0, std::nullopt},
         R"({"contentType":"image/png","dataBase64":"","sizeBytes":0,"orientation":null})"},
        {std::nullopt, "null"},
    };
    for (const Case& c : cases) {
        std::string out;
        write_json(out, c.value);
        EXPECT_EQ(out, c.expected);
    }
    EncodedThumbnail encoded{"image/jpeg", std::string(12345, 'x'), std::nullopt};
    // The count is taken before base64 encoding, which would turn 12345 bytes into 16460
    // characters.
    EXPECT_EQ(scan_thumbnail_from_encoded(encoded).size_bytes, 12345u);
}

}  // namespace
}  // namespace thumbnails
