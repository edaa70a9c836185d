/*
 * Tests how embedded previews are found in TIFF-based RAW files, ranked against a requested size
 * and returned with the file's orientation. The files are built in memory: tiff() lays out a
 * header, directories and blobs, and entries name blobs and directories by index until their
 * offsets are known. declared_jpeg gives a readable header with padding and no image, while tests
 * that decode use fixtures::jpeg. Lower-level functions get byte strings; the file and engine
 * entry points read files from a temporary folder.
 */
#include "thumbnails/raw_preview.h"

#include <gtest/gtest.h>

#include "thumbnails/image_fixtures.h"
#include "thumbnails/thumbnail_sources.h"

namespace thumbnails {
namespace {

// A value of a directory entry: a number, or where a blob or a directory ends up.
struct Value {
    // kind tells how n is read: as the value itself, or as an index into the blobs or directories
    // handed to tiff().
    enum Kind { number, blob_offset, blob_length, directory_offset } kind = number;
    std::uint32_t n = 0;
};
Value number(std::uint32_t n) {
    return {Value::number, n};
}
Value blob_at(std::uint32_t i) {
    return {Value::blob_offset, i};
}
Value blob_size(std::uint32_t i) {
    return {Value::blob_length, i};
}
Value directory_at(std::uint32_t i) {
    return {Value::directory_offset, i};
}

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    Value value;
};
struct Directory {
    std::vector<Entry> entries;
    std::optional<std::uint32_t> next;  // index of the next directory
};

// A TIFF structure: header, the directories one after another, then the blobs.
std::string tiff(const std::vector<Directory>& directories, const std::vector<std::string>& blobs,
                 bool big_endian = false) {
    std::vector<std::uint32_t> directory_offsets;
    std::uint32_t at = 8;
    for (const Directory& d : directories) {
        directory_offsets.push_back(at);
        // Offsets have to be known before anything is written, so this pass adds up sizes: 2 bytes
        // of count, 12 per entry and 4 for the next offset. One directory of two entries takes 30
        // bytes, so it starts at 8 and the first blob at 38.
        at += static_cast<std::uint32_t>(2 + 12 * d.entries.size() + 4);
    }
    std::vector<std::uint32_t> blob_offsets;
    for (const std::string& blob : blobs) {
        blob_offsets.push_back(at);
        at += static_cast<std::uint32_t>(blob.size());
    }
    std::string out;
    auto put = [&out, big_endian](std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) {
            int shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
            out += static_cast<char>((v >> shift) & 0xFF);
        }
    };
    auto resolve = [&](const Value& v) -> std::uint32_t {
        switch (v.kind) {
            case Value::number:
                return v.n;
            case Value::blob_offset:
                return blob_offsets[v.n];
            case Value::blob_length:
                return static_cast<std::uint32_t>(blobs[v.n].size());
            case Value::directory_offset:
                return directory_offsets[v.n];
        }
        return 0;
    };
    out += big_endian ? "MM" : "II";
    put(42, 2);
    put(directories.empty() ? 0 : directory_offsets[0], 4);
    for (const Directory& d : directories) {
        put(static_cast<std::uint32_t>(d.entries.size()), 2);
        for (const Entry& e : d.entries) {
            put(e.tag, 2);
            put(e.type, 2);
            put(1, 4);
            // A SHORT sits in the first two bytes of the four-byte value field and the rest is
            // padding. Written as four big-endian bytes, 6 would leave 00 00 in front and be read
            // as 0.
            if (e.type == TIFF_TYPE_SHORT) {
                put(resolve(e.value), 2);
                put(0, 2);
            } else {
                put(resolve(e.value), 4);
            }
        }
        put(d.next ? directory_offsets[*d.next] : 0, 4);
    }
    for (const std::string& blob : blobs) out += blob;
    return out;
}

// The start of a JPEG that declares its size, padded to `length` bytes; enough for the reader.
std::string declared_jpeg(std::uint16_t width, std::uint16_t height, std::size_t length = 64) {
    // The length 13 is given because the literal holds zero bytes. After it come height and then
    // width, high byte first, in the order the frame header stores them.
    std::string out("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08", 13);
    out += static_cast<char>(height >> 8);
    out += static_cast<char>(height & 0xFF);
    out += static_cast<char>(width >> 8);
    out += static_cast<char>(width & 0xFF);
    // The frame segment declares 17 bytes and starts counting at offset 10, so it ends at 27. The
    // 17 bytes written so far plus 12 make 29, which keeps the segment whole even for a small
    // length.
    out.resize(std::max(length, out.size() + 12), '\0');
    return out;
}

constexpr std::uint16_t LONG = TIFF_TYPE_LONG;
constexpr std::uint16_t SHORT = TIFF_TYPE_SHORT;

// Offers one blob as a preview under the tags 0x0201 and 0x0202; strip_pair does so under 0x0111
// and 0x0117, so both ways of storing a preview can be mixed in one file.
std::vector<Entry> jpeg_pair(std::uint32_t blob) {
    return {{0x0201, LONG, blob_at(blob)}, {0x0202, LONG, blob_size(blob)}};
}
std::vector<Entry> strip_pair(std::uint32_t blob) {
    return {{0x0111, LONG, blob_at(blob)}, {0x0117, LONG, blob_size(blob)}};
}

std::optional<std::string> chosen(const std::string& file, std::uint32_t dimension) {
    testing_support::TempFolder folder;
    fixtures::write_file(folder / "photo.nef", file);
    auto answer = embedded_raw_thumbnail_from_tiff_metadata(folder / "photo.nef", dimension);
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    if (!answer || !answer->has_value()) return std::nullopt;
    return (*answer)->bytes;
}

TEST(FirstTiffEntryValue, ReadsInlineAndOffsetValuesWithinTheBytes) {
    // Bytes: value field at 0 holds offset 8; at 8 two LONGs 7 and 9.
    std::string bytes("\x08\x00\x00\x00\x05\x00\x06\x00\x07\x00\x00\x00\x09\x00\x00\x00", 16);
    struct Case {
        std::uint16_t type;
        std::uint32_t count;
        std::size_t field;
        std::optional<std::uint64_t> expected;
    };
    // A value of up to four bytes is read in place, a longer one through the offset stored in the
    // field. Two LONGs take 8 bytes, so field 0 leads to offset 8 and the first value, 7; three
    // need 12 bytes, and 8 + 12 passes the 16 there are.
    const Case cases[] = {
        {SHORT, 1, 4, 5},
        {SHORT, 2, 4, 5},
        {LONG, 1, 8, 7},
        {LONG, 2, 0, 7},
        {SHORT, 3, 0, 7},            // 6 bytes: at offset 8
        {LONG, 3, 0, std::nullopt},  // values run past the end
        {LONG, 0, 0, std::nullopt},
        {2, 1, 0, std::nullopt},      // ASCII has no value here
        {LONG, 2, 14, std::nullopt},  // value field past the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_tiff_entry_value(bytes, TiffByteOrder::little, c.type, c.count, c.field),
                  c.expected)
            << c.type << " " << c.count << " " << c.field;
    }
    EXPECT_EQ(first_tiff_entry_value(bytes, TiffByteOrder::big, SHORT, 1, 4), 0x0500u);
}

TEST(RawPreviewChoice, SmallestThatFillsElseLargest) {
    std::string small = declared_jpeg(160, 120, 100);
    std::string large = declared_jpeg(1616, 1080, 200);
    std::vector<Directory> directories = {
        {{jpeg_pair(0)[0], jpeg_pair(0)[1], {0x014A, LONG, directory_at(1)}}, std::nullopt},
        {strip_pair(1), std::nullopt}};
    std::string file = tiff(directories, {small, large});
    // At 640 the 160 × 120 picture is too small and the other is taken; at 2000 neither is large
    // enough, so the larger wins; at 100 both are, so the smaller wins.
    EXPECT_EQ(chosen(file, 640), large);
    EXPECT_EQ(chosen(file, 2000), large);
    EXPECT_EQ(chosen(file, 100), small);

    std::string medium = declared_jpeg(1024, 768, 300);
    std::string huge = declared_jpeg(6000, 4000, 400);
    std::string two = tiff({{jpeg_pair(0), 1}, {strip_pair(1), std::nullopt}}, {huge, medium});
    EXPECT_EQ(chosen(two, 640), medium);

    // 800 × 600 and 600 × 800 have the same longer side and the same area, so the byte length
    // decides: 90 against 500.
    std::string heavy = declared_jpeg(800, 600, 500);
    std::string light = declared_jpeg(600, 800, 90);
    std::string equal = tiff({{jpeg_pair(0), 1}, {jpeg_pair(1), std::nullopt}}, {heavy, light});
    EXPECT_EQ(chosen(equal, 640), light);
}

TEST(RawPreviewChoice, OrderingRules) {
    // Fields are offset, byte length, width and height. Against 640 the longer side counts: 4 and
    // 2 both reach 700 and the shorter stream goes first, then 3 follows with 2000. 5 and 1 fall
    // short and come last, larger first, 300 before 100.
    std::vector<EmbeddedPreviewCandidate> candidates = {{1, 10, 100, 100},
                                                        {2, 10, 700, 500},
                                                        {3, 10, 2000, 1000},
                                                        {4, 5, 500, 700},
                                                        {5, 10, 300, 300}};
    order_preview_candidates(candidates, 640);
    std::vector<std::uint64_t> offsets;
    for (const auto& c : candidates) offsets.push_back(c.offset);
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{4, 2, 3, 5, 1}));
}

TEST(RawPreviewCandidates, MalformedStructuresYieldNothingAndNeverLoop) {
    std::string preview = declared_jpeg(320, 240);
    struct Case {
        std::string name;
        std::string file;
        std::size_t expected_candidates;
    };
    // In the two looping cases the count of 1 shows that a directory reached again adds no second
    // candidate. A length of 0 or 40,000,000, or an offset with no length beside it, makes no
    // candidate.
    const Case cases[] = {
        {"loop", tiff({{jpeg_pair(0), 1}, {{}, 0}}, {preview}), 1},
        {"sub-directory points at itself",
         tiff({{{jpeg_pair(0)[0], jpeg_pair(0)[1], {0x8769, LONG, directory_at(0)}}, std::nullopt}},
              {preview}),
         1},
        {"length 0",
         tiff({{{{0x0201, LONG, blob_at(0)}, {0x0202, LONG, number(0)}}, {}}}, {preview}), 0},
        {"length 40,000,000",
         tiff({{{{0x0201, LONG, blob_at(0)}, {0x0202, LONG, number(40'000'000)}}, {}}}, {preview}),
         0},
        {"offset without length", tiff({{{{0x0201, LONG, blob_at(0)}}, {}}}, {preview}), 0},
        {"short file", "II*\0\x08", 0},
        {"mixed byte order", "IM*\0\x08\0\0\0\0\0\0\0", 0},
        {"big endian", tiff({{strip_pair(0), {}}}, {preview}, true), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tiff_preview_candidates(c.file).size(), c.expected_candidates) << c.name;
    }
}

TEST(RawPreviewOrientation, FirstValidValueInWalkOrder) {
    std::string preview = declared_jpeg(320, 240);
    auto with = [&](std::vector<Entry> first, std::vector<Entry> exif) {
        first.push_back({0x8769, LONG, directory_at(1)});
        return tiff({{first, {}}, {exif, {}}}, {preview});
    };
    struct Case {
        std::string name;
        std::string file;
        std::optional<std::uint16_t> expected;
    };
    // 9 is outside the valid range 1 to 8 and is skipped, so the second directory's 6 is used. A
    // value of the wrong type is treated differently: it stops the search though a valid 6
    // follows.
    const Case cases[] = {
        {"9 then 6", with({{0x0112, SHORT, number(9)}}, {{0x0112, SHORT, number(6)}}), 6},
        {"ASCII ends the search", with({{0x0112, 2, number(6)}}, {{0x0112, SHORT, number(6)}}),
         std::nullopt},
        {"only in IFD0", with({{0x0112, SHORT, number(3)}}, {}), 3},
        {"none", with({}, {}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tiff_orientation(c.file), c.expected) << c.name;
    }
}

TEST(RawPreviewFrameHeader, DropsHeadersWithoutAFrame) {
    struct Case {
        std::string name;
        std::string header;
        bool kept;
    };
    // substr(9) drops everything before the C0 byte, so the extra FF bytes run straight into the
    // frame marker. C4 lies among the frame marker codes but is a Huffman table, so the reader has
    // to step over it. The length 0x4000 points far beyond an 8-byte header, and a scan or end
    // marker ahead of a frame yields no size.
    const Case cases[] = {
        {"frame", declared_jpeg(10, 20), true},
        {"scan first", std::string("\xFF\xD8\xFF\xDA\x00\x08", 6) + std::string(20, '\0'), false},
        {"end first", std::string("\xFF\xD8\xFF\xD9", 4) + std::string(20, '\0'), false},
        {"fill bytes", std::string("\xFF\xD8\xFF\xFF\xFF", 5) + declared_jpeg(10, 20).substr(9),
         true},
        {"huffman table is no frame",
         std::string("\xFF\xD8\xFF\xC4\x00\x04\x00\x00", 8) + declared_jpeg(10, 20).substr(2),
         true},
        {"segment past the end", std::string("\xFF\xD8\xFF\xE1\x40\x00\x00\x00", 8), false},
        {"not a JPEG", std::string("\x00\xD8\xFF\xC0\x00\x11", 6) + std::string(20, '\0'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jpeg_frame_size(c.header).has_value(), c.kept) << c.name;
    }
    EXPECT_EQ(jpeg_frame_size(declared_jpeg(1616, 1080)),
              (std::pair<std::uint32_t, std::uint32_t>{1616, 1080}));
}

TEST(RawPreviewRead, PreviewRunningPastTheEndFailsTheStep) {
    std::string preview = declared_jpeg(1024, 768, 300'000);
    std::string file = tiff({{jpeg_pair(0), {}}}, {preview});
    // The directory still declares 300,000 bytes and the frame header is intact, so the failure
    // comes when the preview's bytes are read. The result is an error, not a shortened picture.
    file.resize(file.size() - 20'000);
    testing_support::TempFolder folder;
    fixtures::write_file(folder / "cut.nef", file);
    auto answer = embedded_raw_thumbnail_from_tiff_metadata(folder / "cut.nef", 640);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Could not read RAW embedded preview: "))
        << answer.error();

    auto missing = embedded_raw_thumbnail_from_tiff_metadata(folder / "missing.nef", 640);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "Could not open RAW preview: No such file or directory (os error 2)");
}

TEST(RawPreviewEngine, StoredPreviewIsAnsweredByteForByteWithOrientation) {
    std::string preview = fixtures::jpeg(160, 120);
    std::string big = fixtures::jpeg(960, 720);
    std::vector<Entry> first = jpeg_pair(0);
    // The orientation belongs to the first directory while the chosen preview, 960 × 720, hangs
    // off the sub-directory; the answer has to combine the two.
    first.push_back({0x0112, SHORT, number(6)});
    first.push_back({0x014A, LONG, directory_at(1)});
    std::string file = tiff({{first, {}}, {strip_pair(1), {}}}, {preview, big});
    testing_support::TempFolder folder;
    fixtures::write_file(folder / "IMG.CR2", file);
    ThumbnailSources sources = thumbnail_sources_with_helper("/nonexistent/helper");
    auto answer = thumbnail_bytes_for_path_with_dimension(folder / "IMG.CR2", "CR2", file.size(),
                                                          640, sources);
    ASSERT_TRUE(answer && answer->has_value()) << (answer ? "" : answer.error());
    EXPECT_EQ((*answer)->bytes, big);
    EXPECT_EQ((*answer)->orientation, std::uint16_t{6});
    EXPECT_EQ((*answer)->content_type, "image/jpeg");
}

// A NEF-shaped file: the first directory a 16 × 12 RGB thumbnail marked reduced-resolution, the
// camera's large JPEG in a sub-directory.
std::string raw_with_stored_thumbnail(const std::string& large_jpeg) {
    // The entries are in ascending tag order, as TIFF demands. The picture is one uncompressed
    // strip of 16 × 12 × 3 = 576 bytes, stored as blob 0.
    std::vector<Entry> thumbnail = {
        {0x00FE, LONG, number(1)},    {0x0100, SHORT, number(16)},    {0x0101, SHORT, number(12)},
        {0x0102, SHORT, number(8)},   {0x0103, SHORT, number(1)},     {0x0106, SHORT, number(2)},
        {0x0111, LONG, blob_at(0)},   {0x0115, SHORT, number(3)},     {0x0116, SHORT, number(12)},
        {0x0117, LONG, blob_size(0)}, {0x014A, LONG, directory_at(1)}};
    std::vector<Entry> full = {{0x00FE, LONG, number(0)}, {0x0103, SHORT, number(6)}};
    for (const Entry& e : jpeg_pair(1)) full.push_back(e);
    return tiff({{thumbnail, {}}, {full, {}}}, {std::string(16 * 12 * 3, '\x60'), large_jpeg});
}

TEST(RawFirstDirectory, ReducedOnlyWhenTheFirstDirectoryIsMarked) {
    struct Case {
        const char* name;
        std::string head;
        bool reduced;
    };
    // The mark is the lowest bit of tag 0x00FE: 1 and 5 have it, 0 and 2 do not. The last file is
    // cut after 12 bytes, which is the 8-byte header, the entry count and the tag, so the value is
    // out of reach.
    const Case cases[] = {
        {"marked thumbnail", tiff({{{{0x00FE, LONG, number(1)}}, {}}}, {}), true},
        {"other bits too", tiff({{{{0x00FE, SHORT, number(5)}}, {}}}, {}), true},
        {"big-endian", tiff({{{{0x00FE, LONG, number(1)}}, {}}}, {}, true), true},
        {"full-size image", tiff({{{{0x00FE, LONG, number(0)}}, {}}}, {}), false},
        {"page of a document", tiff({{{{0x00FE, LONG, number(2)}}, {}}}, {}), false},
        {"no subfile type", tiff({{strip_pair(0), {}}}, {"data"}), false},
        {"only a sub-directory marked",
         tiff({{{{0x014A, LONG, directory_at(1)}}, {}}, {{{0x00FE, LONG, number(1)}}, {}}}, {}),
         false},
        {"not a TIFF", fixtures::jpeg(16, 12), false},
        {"cut short", tiff({{{{0x00FE, LONG, number(1)}}, {}}}, {}).substr(0, 12), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_tiff_directory_is_reduced(c.head), c.reduced) << c.name;
    }
}

TEST(RawPreviewVariant, AStoredThumbnailInTheFirstDirectoryGivesWayToTheLargeImage) {
    testing_support::TempFolder folder;
    const std::string file = raw_with_stored_thumbnail(fixtures::jpeg(1800, 1200));
    fixtures::write_file(folder / "DSC_0001.NEF", file);
    ThumbnailSources sources = thumbnail_sources_with_helper("/nonexistent/helper");
    auto answer =
        preview_bytes_for_path_with_dimension(folder / "DSC_0001.NEF", "NEF", file.size(), sources);
    ASSERT_TRUE(answer && answer->has_value()) << (answer ? "" : answer.error());
    auto size = fixtures::image_size((*answer)->bytes);
    EXPECT_EQ(size.width, 1800);
    EXPECT_EQ(size.height, 1200);

    // The image service alone reads the stored thumbnail: what the preview must not be.
    auto thumbnail = sources.imageio(folder / "DSC_0001.NEF", PREVIEW_DIMENSION, 78);
    ASSERT_TRUE(thumbnail) << thumbnail.error();
    auto small = fixtures::image_size(thumbnail->bytes);
    // Compares shape, not size: 16 × 12 is 4:3, while 1800 × 1200 is 3:2 and would give 5400
    // against 4800.
    EXPECT_EQ(small.width * 3, small.height * 4);
}

TEST(RawJpegScans, FirstDecodableAndLargest) {
    std::string small = fixtures::jpeg(160, 120);
    std::string large = fixtures::jpeg(1616, 1080);
    // Has start and end markers round bytes that are no picture, so the scan meets a stream that
    // fails to decode and has to go on.
    std::string broken = std::string("\xFF\xD8garbage\xFF\xD9", 11);
    auto first = first_decodable_embedded_jpeg("head" + broken + small + large);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 160u);
    auto best = decode_best_embedded_jpeg(small + large);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->width(), 1616u);
    EXPECT_EQ(best->height(), 1080u);
    EXPECT_FALSE(first_decodable_embedded_jpeg("\xFF\xD8"));
    EXPECT_FALSE(first_decodable_embedded_jpeg("no markers in here"));
}

TEST(RawJpegScans, StopAfterThirtyTwoAttempts) {
    std::string broken = std::string("\xFF\xD8xx\xFF\xD9", 6);
    std::string good = fixtures::jpeg(32, 32);
    std::string thirty_one;
    std::string thirty_two;
    // Failed streams count as attempts: after 31 the good one is the 32nd and is decoded, after 32
    // it is not reached.
    for (int i = 0; i < 31; ++i) thirty_one += broken;
    thirty_two = thirty_one + broken;
    EXPECT_TRUE(first_decodable_embedded_jpeg(thirty_one + good));
    EXPECT_FALSE(first_decodable_embedded_jpeg(thirty_two + good));
    EXPECT_FALSE(decode_best_embedded_jpeg(thirty_two + good));
}

TEST(RawJpegScans, DeclaredGiantCountsAsAStreamThatDoesNotDecode) {
    std::string giant = fixtures::jpeg(8, 8);
    // m is the position of the C0 byte. Two length bytes and the precision follow, so m + 4 holds
    // the height and m + 6 the width: 0x2711 is 10001 and 0x4E20 is 20000. This needs a baseline
    // frame from fixtures::jpeg, as find must succeed.
    std::size_t m = giant.find("\xFF\xC0") + 1;
    giant[m + 4] = '\x27';
    giant[m + 5] = '\x11';
    giant[m + 6] = '\x4E';
    giant[m + 7] = '\x20';
    auto first = first_decodable_embedded_jpeg(giant + fixtures::jpeg(24, 16));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 24u);
}

}  // namespace
}  // namespace thumbnails
