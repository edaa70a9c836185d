// Runs the real Quick Look stand-in (built beside the application) on fixtures made here.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "thumbnails/image_fixtures.h"
#include "thumbnails/quicklook.h"
#include "thumbnails/thumbnail_sources.h"

namespace thumbnails {
namespace {

const std::filesystem::path HELPER = TOLVANE_QUICKLOOK_HELPER;

// A one-page PDF, 200 × 100 points, with a filled rectangle; offsets computed for the xref.
std::string one_page_pdf() {
    // References such as 2 0 R count from 1 while the vector counts from 0, so the catalog at
    // index 0 is object 1 and the content stream pushed below becomes object 4, the number the
    // page's /Contents names. Inserting an object in between means renumbering these strings.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
    };
    std::string content = "0 0 1 rg 10 10 180 80 re f";
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the position of the object's number: the
        // first is 9, the length of the header line with its newline.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    // The table has one row more than there are objects, for the free entry 0, so four objects
    // give 0 5 here and /Size 5 in the trailer.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // A cross-reference row must be exactly 20 bytes: ten digits, a space, five digits, a
        // space, n, a space and a newline. The buffer holds that and the terminating zero.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Gives each test its own temporary and data folders by changing the process environment, which is
// shared by the whole test program and so has to be put back in TearDown.
class QuicklookHelper : public ::testing::Test {
  protected:
    testing_support::TempFolder folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;

    void SetUp() override {
        std::filesystem::create_directories(folder / "data" / "thumbnailers");
        std::filesystem::create_directories(folder / "none");
        set("TMPDIR", folder.path().string());
        set("XDG_DATA_HOME", (folder / "data").string());
        // The MIME database stays reachable; no system thumbnailer takes the test documents.
        set("XDG_DATA_DIRS", (folder / "none").string() + ":/usr/share");
    }
    void TearDown() override {
        // Runs in the order of saving, so a name passed to set() twice would end at its first
        // override; SetUp sets each name once.
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void set(const std::string& name, const std::string& value) {
        // The old value is copied into saved before setenv runs, because the pointer from getenv
        // may stop being valid then.
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::filesystem::path fixture(const std::string& name, const std::string& bytes) {
        fixtures::write_file(folder / name, bytes);
        return folder / name;
    }
};

TEST_F(QuicklookHelper, RendersDocumentsAndImagesWithinTheSize) {
    VipsImage* eight = fixtures::gradient(300, 150);
    VipsImage* sixteen = nullptr;
    vips_colourspace(eight, &sixteen, VIPS_INTERPRETATION_RGB16, nullptr);
    struct Case {
        std::filesystem::path file;
        int expected_width, expected_height;
    };
    // The longer side is brought to 640 for the vector formats: 200 × 100 points times 3.2 gives
    // 640 × 320, and 40 × 80 times 8 gives 320 × 640. art.ai holds the same PDF bytes, so it
    // differs by name alone.
    const Case cases[] = {
        {fixture("page.pdf", one_page_pdf()), 640, 320},
        {fixture("art.ai", one_page_pdf()), 640, 320},
        {fixture("logo.svg",
                 "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='80'>"
                 "<rect width='40' height='80' fill='red'/></svg>"),
         320, 640},
        {fixture("scan.tif", fixtures::save(eight, ".tif")), 300, 150},  // never enlarged
        {fixture("deep.tiff", fixtures::save(sixteen, ".tif")), 300, 150},
    };
    for (const Case& c : cases) {
        auto thumbnail = quicklook_thumbnail_for_path_with_timeout(c.file, 8, 640, true, HELPER);
        ASSERT_TRUE(thumbnail) << c.file << ": " << thumbnail.error();
        EXPECT_EQ(thumbnail->content_type, "image/png") << c.file;
        auto size = fixtures::image_size(thumbnail->bytes);
        EXPECT_EQ(size.width, c.expected_width) << c.file;
        EXPECT_EQ(size.height, c.expected_height) << c.file;
    }
}

TEST_F(QuicklookHelper, EngineAnswersThePdfRenderingUnchanged) {
    auto pdf = fixture("report.pdf", one_page_pdf());
    ThumbnailSources sources = thumbnail_sources_with_helper(HELPER);
    auto answer = thumbnail_bytes_for_path_with_dimension(pdf, "pdf", 1000, 640, sources);
    ASSERT_TRUE(answer && answer->has_value()) << (answer ? "" : answer.error());
    EXPECT_EQ((*answer)->content_type, "image/png");
    EXPECT_TRUE((*answer)->bytes.starts_with("\x89PNG"));
    EXPECT_FALSE((*answer)->orientation);
}

TEST_F(QuicklookHelper, UsesInstalledThumbnailersAndSkipsMissingTryExec) {
    std::string png = fixtures::save(fixtures::gradient(50, 100), ".png");
    fixture("made.png", png);
    // The Exec line of b-maker hands over %i %o %s in that order, so the script sees the output
    // path as $2 and the size as $3, and exits with 5 unless that size is 640.
    auto script = fixtures::executable_script(
        folder / "thumbnail-maker",
        "[ \"$3\" = 640 ] || exit 5\ncp " + (folder / "made.png").string() + " \"$2\"");
    // Would answer a different picture if its missing TryExec did not rule it out.
    fixture("wrong.png", fixtures::save(fixtures::gradient(10, 10), ".png"));
    auto wrong = fixtures::executable_script(folder / "wrong-maker",
                                             "cp " + (folder / "wrong.png").string() + " \"$2\"");
    fixtures::write_file(folder / "data" / "thumbnailers" / "a-missing.thumbnailer",
                         "[Thumbnailer Entry]\nTryExec=/nonexistent/tool\nExec=" + wrong +
                             " %i %o\nMimeType=application/vnd.openxmlformats-officedocument."
                             "wordprocessingml.document;\n");
    fixtures::write_file(folder / "data" / "thumbnailers" / "b-maker.thumbnailer",
                         "[Thumbnailer Entry]\nTryExec=" + script + "\nExec=\"" + script +
                             "\" %i %o %s\nMimeType=application/vnd.openxmlformats-"
                             "officedocument.wordprocessingml.document;\n");
    // A minimal zip whose first entry names the document's content types.
    std::string docx = std::string("PK\x03\x04", 4) + std::string(26, '\0') + "word/document.xml";
    // Bytes 26 and 27 of a zip local file header are the little-endian length of the entry name,
    // and word/document.xml has 17 characters. The name itself starts at byte 30, after 4
    // signature bytes and the 26 zeros.
    docx[26] = 17;
    auto file = fixture("letter.docx", docx);
    auto thumbnail = quicklook_thumbnail_for_path_with_timeout(file, 8, 640, true, HELPER);
    ASSERT_TRUE(thumbnail) << thumbnail.error();
    // Equality with the 50 × 100 picture proves which maker ran, and that a picture below the
    // requested 640 is taken as it is.
    EXPECT_EQ(thumbnail->bytes, png);
}

// Keeps three outcomes apart: no renderer for the type ends as QUICKLOOK_NO_FILE, a document that
// fails to render as exit status 1, and bad arguments as exit status 2.
TEST_F(QuicklookHelper, NoRendererWritesNothingAndUsageErrorsExitTwo) {
    auto text = fixture("notes.rtf", "{\\rtf1 hello}");
    auto none = quicklook_thumbnail_for_path_with_timeout(text, 8, 640, true, HELPER);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), QUICKLOOK_NO_FILE);

    auto broken = fixture("broken.pdf", "%PDF-1.4 nothing else");
    auto failed = quicklook_thumbnail_for_path_with_timeout(broken, 8, 640, true, HELPER);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Quick Look thumbnail generator exited with status exit status: 1");

    // No arguments, a size that is not a number, an output folder that does not exist, and an
    // unknown option. The helper is started directly, since
    // quicklook_thumbnail_for_path_with_timeout builds its own argument list.
    const std::vector<std::string> usages[] = {
        {HELPER.string()},
        {HELPER.string(), "-t", "-s", "big", "-o", folder.path().string(), text.string()},
        {HELPER.string(), "-t", "-s", "640", "-o", (folder / "absent").string(), text.string()},
        {HELPER.string(), "-t", "-x", text.string()},
    };
    for (const auto& arguments : usages) {
        auto child = platform::start_child(platform::ChildOptions{arguments, true});
        ASSERT_TRUE(child);
        auto outcome = platform::wait_child(std::move(*child), 8);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(platform::exit_status_text(outcome->exit), "exit status: 2") << arguments.size();
    }
}

}  // namespace
}  // namespace thumbnails
