/*
 * Tests the choice of a way to make a thumbnail: an extension is sorted into a class, and the
 * class, the size and the path decide which sources are tried and in what order. Most engine tests
 * use StandIns, whose functions log their calls and fail or succeed as set, so a test compares the
 * log and the final bytes or message without touching real media. The raw scan and the full-decode
 * tests run real code on small files written to a scratch folder.
 */
#include "thumbnails/thumbnail_sources.h"

#include <gtest/gtest.h>

#include <vector>

#include "thumbnails/ffmpeg_frames.h"
#include "thumbnails/image_fixtures.h"

namespace thumbnails {
namespace {

// Puts the source's name where the picture bytes would be, so a test can read from the answer
// which source made it.
EncodedThumbnail made_by(const std::string& source) {
    return EncodedThumbnail{"image/jpeg", source, std::nullopt};
}

// Stand-in sources: each records its call and answers what the test set.
struct StandIns {
    std::vector<std::string> calls;
    std::optional<std::string> ffmpeg_program = std::string("/stand-in/ffmpeg");
    // Of these flags only the full decode starts out true, so a plan runs on to its last source
    // and the log shows its whole length.
    bool imageio_ok = false, quicklook_ok = false, full_decode_ok = true, video_ok = false;
    bool raw_preview_present = false;
    std::string video_failure =
        "ffmpeg video thumbnail generator exited with status exit status: 1";

    // The functions hold a pointer to this object: it must outlive the returned set and stay where
    // it is, and a flag changed later still takes effect.
    ThumbnailSources sources() {
        ThumbnailSources s;
        s.imageio = [this](const std::filesystem::path&, std::uint32_t d, std::uint8_t q) {
            calls.push_back("imageio " + std::to_string(d) + " q" + std::to_string(q));
            return imageio_ok ? util::Result<EncodedThumbnail>(made_by("imageio"))
                              : util::Result<EncodedThumbnail>(util::fail("io failed"));
        };
        s.quicklook = [this](const std::filesystem::path&, std::uint64_t timeout, std::uint32_t d,
                             bool pass) {
            calls.push_back("quicklook " + std::to_string(timeout) + "s " + std::to_string(d) +
                            (pass ? " pass" : " encode"));
            return quicklook_ok ? util::Result<EncodedThumbnail>(made_by("quicklook"))
                                : util::Result<EncodedThumbnail>(util::fail("ql failed"));
        };
        s.full_decode = [this](const std::filesystem::path&, std::uint32_t d) {
            calls.push_back("full " + std::to_string(d));
            return full_decode_ok ? util::Result<EncodedThumbnail>(made_by("full"))
                                  : util::Result<EncodedThumbnail>(util::fail("full failed"));
        };
        s.ffmpeg = [this]() -> const std::optional<std::string>& { return ffmpeg_program; };
        s.video_frame = [this](const std::optional<std::string>&, const std::filesystem::path&,
                               std::string_view extension, std::uint32_t d, bool in_cache) {
            calls.push_back("video " + std::string(extension) + " " + std::to_string(d) +
                            (in_cache ? " cache" : ""));
            return video_ok ? util::Result<EncodedThumbnail>(made_by("video"))
                            : util::Result<EncodedThumbnail>(util::fail(video_failure));
        };
        s.raw_metadata_preview = [this](const std::filesystem::path&, std::uint32_t d) {
            calls.push_back("raw metadata " + std::to_string(d));
            // This text turns up in none of the expected messages: when the metadata step fails,
            // the engine goes on to scan the file and reports that step instead.
            if (!raw_preview_present) {
                return util::Result<std::optional<EncodedThumbnail>>(util::fail("silent"));
            }
            EncodedThumbnail stored{"image/jpeg", "stored", std::uint16_t{6}};
            return util::Result<std::optional<EncodedThumbnail>>(std::optional(stored));
        };
        s.read_whole_file = [this](const std::filesystem::path&) {
            calls.push_back("read");
            return util::Result<std::string>(std::string("no jpeg here"));
        };
        s.first_raw_jpeg = [this](std::string_view) {
            calls.push_back("first jpeg");
            return std::optional<platform::DecodedImage>();
        };
        s.best_raw_jpeg = [this](std::string_view) {
            calls.push_back("best jpeg");
            return std::optional<platform::DecodedImage>();
        };
        return s;
    }
};

TEST(SupportedExtensions, FiftyThreeInFiveClasses) {
    using enum ThumbnailClass;
    struct Case {
        std::string extension;
        std::optional<ThumbnailClass> expected;
    };
    // Case does not matter, but nothing is trimmed: "jpg " with a space is unknown. TIFF has a
    // class apart from the other pictures because its plan differs.
    const Case cases[] = {
        {"jpg", common_image},  {"JPG", common_image}, {"Jpeg", common_image},
        {"bmp", common_image},  {"tif", tiff_image},   {"TIFF", tiff_image},
        {"arw", raw_photo},     {"X3F", raw_photo},    {"raw", raw_photo},
        {"mp4", video},         {"r3d", video},        {"mxf", video},
        {"pdf", document},      {"svg", document},     {"ai", document},
        {"txt", std::nullopt},  {"", std::nullopt},    {"jpg ", std::nullopt},
        {"heic", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thumbnail_class_for_extension(c.extension), c.expected) << c.extension;
    }
    EXPECT_EQ(supported_thumbnail_extensions().size(), 53u);
}

TEST(FileExtension, FollowsThePlatformsPathRules) {
    struct Case {
        std::string path;
        std::optional<std::string> expected;
    };
    // A dot at the start of a name begins no extension, so .bashrc has none while .hidden.png has
    // png. "trailing." gives an empty extension, which differs from none. An ending that is not
    // valid UTF-8 gives none, and case is left as it is.
    const Case cases[] = {
        {"photo.JPG", "JPG"},
        {"/a/b/archive.tar.gz", "gz"},
        {"a.tar.gz", "gz"},
        {".bashrc", std::nullopt},
        {"/home/u/.bashrc", std::nullopt},
        {"README", std::nullopt},
        {"dir.d/file", std::nullopt},
        {"trailing.", ""},
        {"..", std::nullopt},
        {".hidden.png", "png"},
        {"name.\xFF\xFE", std::nullopt},
        {"caf\xC3\xA9.\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_extension(c.path), c.expected) << c.path;
    }
}

TEST(AdobePreviewCachePath, NeedsAComponentOfFourCharactersEndingPrv) {
    struct Case {
        std::string path;
        bool expected;
    };
    // The ending is compared without case in each part of the path, the last included. A part that
    // is just ".prv" is long enough, "prv" lacks the dot, and "x.prvx" goes on after the ending.
    const Case cases[] = {
        {"Project/Media.prv/still.jpg", true},
        {"Project/Media.PRV/render.mov", true},
        {"a/.prv/b.jpg", true},
        {"a/prv/b.jpg", false},
        {"a/b.prv", true},
        {"a/x.prvx/b", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_adobe_preview_cache_path(c.path), c.expected) << c.path;
    }
}

TEST(Engine, AnswersNothingForFilesWithoutAThumbnail) {
    StandIns stand_ins;
    auto sources = stand_ins.sources();
    // Pictures and documents inside a .prv folder get no thumbnail although jpg and pdf are
    // supported. Videos there do get a try, as the render.mov case further down shows.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/d/README", std::nullopt},
        {"/d/notes.txt", "txt"},
        {"/d/Media.prv/still.jpg", "jpg"},
        {"/d/Media.prv/doc.pdf", "pdf"},
    };
    for (const auto& [path, extension] : cases) {
        auto answer = thumbnail_bytes_for_path_with_dimension(path, extension, 10, 640, sources);
        ASSERT_TRUE(answer) << path;
        EXPECT_FALSE(answer->has_value()) << path;
    }
    EXPECT_TRUE(stand_ins.calls.empty());
}

TEST(Engine, SizeGatesOfTheFullDecode) {
    struct Case {
        std::string extension;
        std::uint64_t size;
        std::string expected;  // the answer's bytes or message
    };
    // 52'428'800 is 50 × 1024 × 1024. That size still gets a full decode; one byte more does not,
    // and the answer is then a message about the sources that were tried.
    const Case cases[] = {
        {"png", 52'428'800, "full"},
        {"png", 52'428'801,
         "ImageIO thumbnail failed for large image: io failed; Quick Look fallback failed: ql "
         "failed"},
        {"png", 60'000'000,
         "ImageIO thumbnail failed for large image: io failed; Quick Look fallback failed: ql "
         "failed"},
        {"tif", 52'428'800, "full"},
        {"tiff", 52'428'801,
         "Quick Look thumbnail failed for large TIFF and full decode was skipped: ql failed"},
    };
    for (const Case& c : cases) {
        StandIns stand_ins;
        auto answer = thumbnail_bytes_for_path_with_dimension("/d/x." + c.extension, c.extension,
                                                              c.size, 640, stand_ins.sources());
        std::string got = answer ? (*answer)->bytes : answer.error();
        EXPECT_EQ(got, c.expected) << c.extension << " " << c.size;
    }
}

TEST(Engine, ClassPlansTryTheirSourcesInOrder) {
    struct Case {
        std::string path;
        std::string extension;
        std::vector<std::string> calls;
        std::string answer;
    };
    // Pictures go from ImageIO to Quick Look to the full decode, while TIFF skips ImageIO and a
    // PDF has Quick Look alone. An mxf fails with the video message as it stands, but a mov gets a
    // short Quick Look try and both messages are joined. Extensions reach the video source in
    // lower case, and a .prv folder sets its cache flag.
    const Case cases[] = {
        {"/d/a.JPG", "JPG", {"imageio 640 q78", "quicklook 8s 640 encode", "full 640"}, "full"},
        {"/d/a.tif", "tif", {"quicklook 8s 640 encode", "full 640"}, "full"},
        {"/d/a.pdf", "pdf", {"quicklook 8s 640 pass"}, "ql failed"},
        {"/d/a.mxf",
         "mxf",
         {"video mxf 640"},
         "ffmpeg video thumbnail generator exited with status exit status: 1"},
        {"/d/a.MOV",
         "MOV",
         {"video mov 640", "quicklook 2s 640 encode"},
         "ffmpeg video thumbnail failed: ffmpeg video thumbnail generator exited with status exit "
         "status: 1; Quick Look fallback failed: ql failed"},
        {"/d/Media.PRV/render.mov",
         "mov",
         {"video mov 640 cache", "quicklook 2s 640 encode"},
         "ffmpeg video thumbnail failed: ffmpeg video thumbnail generator exited with status exit "
         "status: 1; Quick Look fallback failed: ql failed"},
        {"/d/a.nef",
         "nef",
         {"raw metadata 640", "read", "first jpeg", "quicklook 8s 640 encode"},
         "RAW embedded preview failed: Could not decode an embedded RAW JPEG preview.; Quick "
         "Look fallback failed: ql failed"},
    };
    for (const Case& c : cases) {
        StandIns stand_ins;
        auto answer = thumbnail_bytes_for_path_with_dimension(c.path, c.extension, 10, 640,
                                                              stand_ins.sources());
        EXPECT_EQ(stand_ins.calls, c.calls) << c.path;
        std::string got = answer ? (*answer)->bytes : answer.error();
        EXPECT_EQ(got, c.answer) << c.path;
    }
}

TEST(Engine, WithoutFfmpegVideosSayWhy) {
    StandIns stand_ins;
    stand_ins.ffmpeg_program.reset();
    auto sources = stand_ins.sources();
    auto mxf = thumbnail_bytes_for_path_with_dimension("/d/a.mxf", "mxf", 10, 640, sources);
    ASSERT_FALSE(mxf);
    EXPECT_EQ(mxf.error(), FFMPEG_MISSING);
    auto mov = thumbnail_bytes_for_path_with_dimension("/d/a.mov", "mov", 10, 640, sources);
    ASSERT_FALSE(mov);
    EXPECT_EQ(mov.error(), "ffmpeg video thumbnail failed: " + std::string(FFMPEG_MISSING) +
                               "; Quick Look fallback failed: ql failed");
    // There is no "video" entry: with no program the frame step is not called. The one entry
    // belongs to the mov, since an mxf has no fallback.
    EXPECT_EQ(stand_ins.calls, std::vector<std::string>{"quicklook 2s 640 encode"});
}

TEST(Engine, StoredRawPreviewKeepsItsOrientation) {
    StandIns stand_ins;
    stand_ins.raw_preview_present = true;
    auto answer =
        thumbnail_bytes_for_path_with_dimension("/d/a.cr2", "cr2", 10, 640, stand_ins.sources());
    ASSERT_TRUE(answer && answer->has_value());
    EXPECT_EQ((*answer)->bytes, "stored");
    EXPECT_EQ((*answer)->orientation, std::uint16_t{6});
    // The stored preview ends the plan: the file is not read and Quick Look is not asked.
    EXPECT_EQ(stand_ins.calls, std::vector<std::string>{"raw metadata 640"});
}

TEST(Engine, RawScanEncodesTheFirstDecodableStream) {
    testing_support::TempFolder folder;
    auto path = folder / "scan.dng";
    // The JPEG starts four bytes in and other bytes follow it, so the scan has to find the stream
    // inside the file.
    fixtures::write_file(path, "xxxx" + fixtures::jpeg(1280, 960) + "tail");
    StandIns stand_ins;
    ThumbnailSources sources = stand_ins.sources();
    // Just reading and scanning are taken from the real set; neither needs the helper, so its path
    // may point nowhere. The metadata step still comes from StandIns and fails, which sends the
    // engine to the scan.
    ThumbnailSources real = thumbnail_sources_with_helper("/nonexistent/helper");
    sources.read_whole_file = real.read_whole_file;
    sources.first_raw_jpeg = real.first_raw_jpeg;
    auto answer = thumbnail_bytes_for_path_with_dimension(path, "dng", 10, 640, sources);
    ASSERT_TRUE(answer && answer->has_value()) << (answer ? "" : answer.error());
    EXPECT_FALSE((*answer)->orientation);
    // The longer side is brought to 640: 1280 × 960 is halved, giving 480 for the height.
    auto size = fixtures::image_size((*answer)->bytes);
    EXPECT_EQ(size.width, 640);
    EXPECT_EQ(size.height, 480);
}

TEST(PreviewVariant, RawPhotosTakeTheirOwnPlan) {
    StandIns stand_ins;
    // The preview takes no size and asks ImageIO and Quick Look for 1800. For a RAW photo it
    // starts with ImageIO and takes the best JPEG last, where the thumbnail plan starts with
    // stored metadata and takes the first JPEG before Quick Look. The message names the last step
    // alone.
    auto answer = preview_bytes_for_path_with_dimension("/d/a.ARW", "ARW", 10, stand_ins.sources());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Could not decode a larger embedded RAW JPEG preview.");
    EXPECT_EQ(stand_ins.calls,
              (std::vector<std::string>{"imageio 1800 q78", "quicklook 8s 1800 encode", "read",
                                        "best jpeg"}));

    StandIns others;
    auto png = preview_bytes_for_path_with_dimension("/d/a.PNG", "PNG", 10, others.sources());
    ASSERT_TRUE(png && png->has_value());
    EXPECT_EQ(others.calls, (std::vector<std::string>{"imageio 1800 q78",
                                                      "quicklook 8s 1800 encode", "full 1800"}));
}

TEST(FullDecode, MessagesOfEachStep) {
    testing_support::TempFolder folder;
    fixtures::write_file(folder / "text.png", "plain text, no image");
    // Sixty bytes keep the PNG signature and header, so the format is recognised and the failure
    // comes at the decode, one step later than for text.png.
    fixtures::write_file(folder / "cut.png",
                         fixtures::save(fixtures::gradient(64, 64), ".png").substr(0, 60));
    auto missing = full_decode_thumbnail(folder / "missing.png", 640);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "Could not open image for thumbnail: No such file or directory (os error 2)");
    auto text = full_decode_thumbnail(folder / "text.png", 640);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(),
              "Could not detect image format: The image format could not be determined");
    auto cut = full_decode_thumbnail(folder / "cut.png", 640);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("Could not decode image thumbnail: ")) << cut.error();
}

TEST(FullDecode, KeepsThePixelsAsStored) {
    // No EXIF rotation on this path: an orientation-6 landscape stays landscape.
    testing_support::TempFolder folder;
    // 90 × 60 fitted to 30 gives 30 × 20. Had the picture been turned first, 60 × 90 would give a
    // width of 20, so the width check tells the two apart.
    fixtures::write_file(folder / "turned.jpg", fixtures::jpeg_with_orientation(90, 60, 6));
    auto thumbnail = full_decode_thumbnail(folder / "turned.jpg", 30);
    ASSERT_TRUE(thumbnail) << thumbnail.error();
    EXPECT_FALSE(thumbnail->orientation);
    EXPECT_EQ(fixtures::image_size(thumbnail->bytes).width, 30);
    EXPECT_FALSE(fixtures::jpeg_has_metadata(thumbnail->bytes));
}

TEST(FullDecode, RefusesDeclaredGiantsWithTheDecodeMessage) {
    testing_support::TempFolder folder;
    std::string bytes = fixtures::jpeg(8, 8);
    // FF C0 opens the baseline frame header and m is the index of C0. Two length bytes and one
    // precision byte follow, so height is at m + 4 and width at m + 6, high byte first: 0x2711 is
    // 10001 and 0x4E20 is 20000.
    std::size_t m = bytes.find("\xFF\xC0") + 1;
    bytes[m + 4] = '\x27';  // height 10001
    bytes[m + 5] = '\x11';
    bytes[m + 6] = '\x4E';  // width 20000
    bytes[m + 7] = '\x20';
    fixtures::write_file(folder / "giant.jpg", bytes);
    auto thumbnail = full_decode_thumbnail(folder / "giant.jpg", 640);
    ASSERT_FALSE(thumbnail);
    // The file holds just 8 × 8 pixels of data; the refusal rests on the declared size and carries
    // the same prefix as a broken picture.
    EXPECT_EQ(thumbnail.error(), "Could not decode image thumbnail: image is too large");
}

}  // namespace
}  // namespace thumbnails
