/*
 * Checks that scan records survive the trip to JSON text and back, and that bad input is refused
 * with one exact message. Records go out through write_json, whole or in pieces, and come back
 * through two families of readers: one takes a parsed json value, the other takes the argument
 * text. The table in refusals() joins the two: the DOM test compares its messages directly, then
 * streamed_cases() wraps the same values in argument text and the streaming readers must agree
 * with the DOM readers. A new row there is therefore tried on both families.
 */
#include "scanner/scan_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scanner {
namespace {

using nlohmann::json;

// An entry with four of its ten keys; AcceptsTheRecordForms shows that the other six may be left
// out and then hold no value. In refusals() it also stands in front of a faulty element, so that
// the fault is met after a good entry.
constexpr const char* MINIMAL_ENTRY =
    R"({"fileName":"a.jpg","relativePath":"d/a.jpg","sizeBytes":1,"isDirectory":false})";

// The `auto` parameter makes this a template, so one helper serves single records as well as a
// vector of entries.
std::string written(const auto& record) {
    std::string out;
    write_json(out, record);
    return out;
}

// An entry whose values sit at the edges of what JSON text can carry. Six of the thirteen exif
// fields are set and seven stay empty, so nulls between values make the trip too.
ScanEntry full_entry() {
    PhotoExif exif;
    exif.captured_at = "2024-01-02T03:04:05+00:00";
    // The largest unsigned 32-bit number; one more, 4294967296, is a refusal row. The orientation
    // below stands at the 16-bit limit, 65535, in the same way.
    exif.width = 4294967295u;
    exif.height = 10;
    exif.iso = "100";
    exif.orientation = 65535;
    exif.color_space = "sRGB";
    ScanEntry entry;
    // Non-ASCII letters, a quote, a backslash, two controls with short escapes and one without:
    // the name comes back equal only if writer and reader agree on each form.
    entry.set_file_name("Ünïcode \"quoted\" \\ \n\t\x01.JPG");
    entry.set_relative_path("d/e/f.JPG");
    entry.set_extension("JPG");
    // This is 2^64 - 1. Passing through a double would round it up to 2^64, and a signed 64-bit
    // integer cannot hold it, so the round trip needs an unsigned integer all the way.
    entry.size_bytes = 18446744073709551615u;
    entry.set_modified_at("2024-01-02T03:04:05.123+00:00");
    entry.photo_exif = exif;
    entry.set_thumbnail_r2_key("k");
    entry.set_thumbnail_content_type("image/jpeg");
    // Zero is a value here, not an absence: it must come back as 0 and not as null.
    entry.thumbnail_size = 0;
    return entry;
}

TEST(ScanRecordsWrite, WritesEveryKeyInOrderWithNulls) {
    struct Case {
        std::string got;
        std::string want;
    };
    ScanEntry minimal;
    minimal.set_file_name("a");
    minimal.set_relative_path(".");
    minimal.is_directory = true;
    ScanEntry empty_exif = minimal;
    // An exif record with nothing set is still a record. It is written as an object of thirteen
    // nulls, while an entry without one gets a bare null, and the first two rows below keep these
    // apart.
    empty_exif.photo_exif = PhotoExif{};
    // The five counters hold five different numbers, so swapping two of them in the writer changes
    // the text.
    ScanProgress progress{"id", 1, 2, 3, 4, 5, std::nullopt};
    ScanError error{std::nullopt, "m"};
    ScanResult result;
    result.root_path = "/r";
    result.scanned_at = "t";
    const std::string nulls13 =
        R"({"capturedAt":null,"width":null,"height":null,"cameraMake":null,"cameraModel":null,)"
        R"("lensModel":null,"aperture":null,"exposureTime":null,"exposureBias":null,)"
        R"("focalLength":null,"iso":null,"orientation":null,"colorSpace":null})";
    const std::vector<Case> cases = {
        {written(minimal),
         R"({"fileName":"a","relativePath":".","extension":null,"sizeBytes":0,"modifiedAt":null,)"
         R"("isDirectory":true,"photoExif":null,"thumbnailR2Key":null,)"
         R"("thumbnailContentType":null,"thumbnailSize":null})"},
        {written(empty_exif),
         R"({"fileName":"a","relativePath":".","extension":null,"sizeBytes":0,"modifiedAt":null,)"
         R"("isDirectory":true,"photoExif":)" +
             nulls13 +
             R"(,"thumbnailR2Key":null,"thumbnailContentType":null,"thumbnailSize":null})"},
        {written(PhotoExif{}), nulls13},
        {written(progress),
         R"({"scanId":"id","entriesScanned":1,"bytesScanned":2,"files":3,"folders":4,)"
         R"("skippedEntries":5,"currentPath":null})"},
        {written(error), R"({"path":null,"message":"m"})"},
        {written(result), R"({"entries":[],"errors":[],"rootPath":"/r","rootTotalBytes":null,)"
                          R"("rootAvailableBytes":null,"scannedAt":"t","skippedEntries":0})"},
        {written(std::vector<ScanEntry>{}), "[]"},
    };
    // Text is compared, not parsed JSON: nlohmann::json sorts object keys by default, so parsed
    // values would be equal even if the writer changed its key order.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ScanRecordsWrite, EscapesTextsAndReplacesInvalidUtf8) {
    struct Case {
        std::string text;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\f\n\r\t\x01\x1f", R"("\b\f\n\r\t\u0001\u001f")"},
        {"Ünï €𝄞", "\"Ünï €𝄞\""},
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xE2\x82", "\"\xEF\xBF\xBD\""},  // truncated sequence: one mark
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // encoded surrogate
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
    };
    for (const auto& c : cases) {
        ScanError error{c.text, "m"};
        EXPECT_EQ(written(error), R"({"path":)" + c.want + R"(,"message":"m"})") << c.text;
        // json::accept refuses ill-formed UTF-8 as well as bad syntax, so this fails if a raw
        // invalid byte or an unescaped control slips into the output.
        EXPECT_TRUE(json::accept(written(error)));
    }
}

TEST(ScanRecordsRead, RoundTripsThroughTheWriter) {
    ScanEntry minimal;
    // An empty file name is a value the reader takes, unlike a missing or null one, which
    // refusals() lists as faults.
    minimal.set_file_name("");
    minimal.set_relative_path(".");
    ScanEntry empty_exif = minimal;
    empty_exif.photo_exif = PhotoExif{};
    ScanResult result;
    result.entries = {full_entry(), minimal, empty_exif};
    // Twenty-five errors with distinct paths and then one without a path: a lost, doubled or
    // reordered item shows up in the comparison, and the count of 26 is checked apart.
    for (int i = 0; i < 25; ++i) result.errors.push_back({std::to_string(i), "e"});
    result.errors.push_back({std::nullopt, "no path"});
    result.root_path = "/Volumes/Drive";
    result.root_total_bytes = 18446744073709551615u;
    result.scanned_at = "2024-01-02T03:04:05+00:00";
    result.skipped_entries = 3;

    auto back = read_scan_result(json::parse(written(result)));
    // GoogleTest evaluates what is streamed after an assertion only when it fails, so error() is
    // reached here only if there is one.
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), result);
    EXPECT_EQ(back->errors.size(), 26u);
    EXPECT_TRUE(back->entries[2].photo_exif.has_value());  // thirteen nulls stay a value
    EXPECT_FALSE(back->entries[1].photo_exif.has_value());

    auto streamed = read_scan_result_argument(R"({"result":)" + written(result) + "}", "result");
    ASSERT_TRUE(streamed.ok()) << streamed.error();
    EXPECT_EQ(*streamed.value(), result);

    // Written in pieces, and read back in pieces cut anywhere (inside a UTF-8 sequence too):
    // the same text, the same record.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        std::string joined;
        std::size_t flushes = 0;
        // The callback takes the text and empties the buffer itself; text left in it could be seen
        // again on the next call and joined twice. Returning true asks for more.
        write_json_in_pieces(result, piece, [&](std::string& out) {
            joined += out;
            out.clear();
            ++flushes;
            return true;
        });
        EXPECT_EQ(joined, written(result)) << piece;
        // The piece size decides whether the text is split. Sizes 1 and 7 must give several
        // flushes, while 1 << 20 is larger than the whole text and must give one.
        EXPECT_EQ(flushes > 1, piece < joined.size()) << piece;

        // The extra argument after the result makes the reader go on past the value it was asked
        // for. Its "ü" takes two bytes, so with piece 1 they arrive in separate calls.
        std::string args = R"({"result":)" + joined + R"(,"note":"ü"})";
        std::size_t at = 0;
        nlohmann::json others;
        auto read = read_scan_result_argument(
            [&](std::string& next) {
                // False marks the end of the text. The last piece may be short, so `at` moves by
                // what was handed over: 10 bytes in pieces of 7 go out as 7 and 3, and `at` ends
                // at 10. Adding `piece` would give 14, and this equality would not be met.
                if (at == args.size()) return false;
                next = args.substr(at, piece);
                at += next.size();
                return true;
            },
            args.size(), "result", &others);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read.value(), result) << piece;
        // The other arguments come back whole and without the "result" key, whatever the cuts.
        EXPECT_EQ(others, json({{"note", "ü"}})) << piece;
    }
    // A writer told to stop writes nothing more.
    std::size_t pieces = 0;
    write_json_in_pieces(result, 1, [&](std::string& out) {
        out.clear();
        // True on the first call and false on the second, so a writer that obeys makes exactly two
        // calls.
        return ++pieces < 2;
    });
    EXPECT_EQ(pieces, 2u);

    // A line break after the value is allowed, as the output of a command would have; other
    // trailing text is refused in PhotoExifTextReaderIsStrict.
    auto exif = read_photo_exif_text(written(*full_entry().photo_exif) + "\n");
    ASSERT_TRUE(exif.ok()) << exif.error();
    EXPECT_EQ(exif.value(), *full_entry().photo_exif);
}

TEST(ScanRecordsRead, AcceptsTheRecordForms) {
    auto minimal = read_scan_entry(json::parse(MINIMAL_ENTRY));
    ASSERT_TRUE(minimal.ok()) << minimal.error();
    EXPECT_EQ(minimal->size_bytes, 1u);
    EXPECT_FALSE(minimal->extension() || minimal->modified_at() || minimal->photo_exif ||
                 minimal->thumbnail_r2_key() || minimal->thumbnail_content_type() ||
                 minimal->thumbnail_size);

    // A record may also be an array with its values in key order. Six elements are enough, because
    // photoExif and the three thumbnail values may be left off the end; five are refused, since
    // isDirectory is then absent.
    auto six = read_scan_entry(json::parse(R"(["a","a",null,0,null,true])"));
    ASSERT_TRUE(six.ok()) << six.error();
    EXPECT_TRUE(six->is_directory);
    EXPECT_FALSE(six->photo_exif);

    // Here the exif record is an array inside an array. Its thirteen places are counted in key
    // order too: "200" is the eleventh, iso, and 3 the twelfth, orientation.
    auto ten = read_scan_entry(json::parse(
        R"(["a","a","x",0,"t",false,[null,1,2,null,null,null,null,null,null,null,"200",3,null],)"
        R"("k","image/jpeg",7])"));
    ASSERT_TRUE(ten.ok()) << ten.error();
    EXPECT_EQ(ten->photo_exif->iso, "200");
    EXPECT_EQ(ten->thumbnail_size, 7u);

    // Keys match by exact spelling. "FileName" and "file_name" count as unknown, so their wrongly
    // typed values are passed over just like "other".
    auto skipped = read_scan_entry(
        json::parse(R"({"fileName":"a","FileName":[1],"file_name":{"x":1},"relativePath":"a",)"
                    R"("sizeBytes":0,"isDirectory":false,"other":{"deep":[1,{"a":null}]}})"));
    ASSERT_TRUE(skipped.ok()) << skipped.error();

    auto nulls = read_scan_result(
        json::parse(R"({"entries":[],"errors":[],"rootPath":"/","rootTotalBytes":null,)"
                    R"("rootAvailableBytes":null,"scannedAt":"t","skippedEntries":0})"));
    ASSERT_TRUE(nulls.ok()) << nulls.error();
    EXPECT_FALSE(nulls->root_total_bytes || nulls->root_available_bytes);

    // Exif keys may be absent, unlike fileName. Both numbers here are the largest their types
    // hold, and the refusal rows go one higher.
    auto limits = read_photo_exif(json::parse(R"({"width":4294967295,"orientation":65535})"));
    ASSERT_TRUE(limits.ok()) << limits.error();
    EXPECT_EQ(limits->orientation, 65535);
}

// Hostile values: each is read as the `result` (a ScanResult), an `entries` list, or an
// entry's own value, and must be refused with exactly this message.
struct Refusal {
    // Picks the reader in read_dom and the wrapping in streamed_cases. A new kind must be added to
    // both: read_dom would read an unknown one as an entries list, and streamed_cases would leave
    // it out without notice.
    const char* kind;  // "entry", "result", "error", "exif", "entries"
    // JSON text of the bare value, without an argument name around it; streamed_cases adds that.
    std::string value;
    // Present values are judged before absent keys: the row with sizeBytes "1" and no fileName is
    // refused for the string, not for the missing key. Absent keys are then named in record order,
    // so {} names "fileName", and {"fileName":"b"} names "relativePath".
    std::string message;
};

// Sets `members` behind four valid keys, so that the fault under test is the only one. The comma
// is already there, so `members` must not be empty.
std::string entry_with(const std::string& members) {
    return R"({"fileName":"a","relativePath":"a","sizeBytes":0,"isDirectory":false,)" + members +
           "}";
}

const std::vector<Refusal>& refusals() {
    // An integer with a minus sign is out of range, even -0, whereas 1.0 and 2e3 are of the wrong
    // type because a fraction or an exponent makes a number floating-point. Arrays are judged
    // place by place before their length: ["a",5] fails on the 5, though it is also too short. Too
    // many elements is reported when the places before them are good.
    static const std::vector<Refusal> cases = {
        {"entry", "{}", R"(missing key "fileName")"},
        {"entry", R"({"fileName":"a","relativePath":"a","sizeBytes":0})",
         R"(missing key "isDirectory")"},
        {"entry", R"({"fileName":1,"relativePath":"a","sizeBytes":"1","isDirectory":false})",
         "wrong type: found integer 1, expected a string"},
        {"entry", R"({"sizeBytes":"1","relativePath":"a","isDirectory":false})",
         R"(wrong type: found string "1", expected an unsigned 64-bit integer)"},
        {"entry", R"({"FileName":"a","relativePath":"a","sizeBytes":0,"isDirectory":false})",
         R"(missing key "fileName")"},
        {"entry",
         R"({"fileName":"a","relativePath":"a","sizeBytes":18446744073709551616,"isDirectory":false})",
         "number 18446744073709551616 is out of range for an unsigned 64-bit integer"},
        {"entry", R"({"fileName":"a","relativePath":"a","sizeBytes":-1,"isDirectory":false})",
         "number -1 is out of range for an unsigned 64-bit integer"},
        {"entry", R"({"fileName":"a","relativePath":"a","sizeBytes":-0,"isDirectory":false})",
         "number -0 is out of range for an unsigned 64-bit integer"},
        {"entry", R"({"fileName":"a","relativePath":"a","sizeBytes":1.0,"isDirectory":false})",
         "wrong type: found floating-point number 1.0, expected an unsigned 64-bit integer"},
        {"entry", R"({"fileName":"a","relativePath":"a","sizeBytes":2e3,"isDirectory":false})",
         "wrong type: found floating-point number 2000.0, expected an unsigned 64-bit integer"},
        {"entry", R"({"fileName":"a","relativePath":"a","sizeBytes":0,"isDirectory":1})",
         "wrong type: found integer 1, expected a boolean"},
        {"entry", R"({"fileName":"a","relativePath":"a","sizeBytes":0,"isDirectory":"true"})",
         R"(wrong type: found string "true", expected a boolean)"},
        {"entry", R"({"fileName":null,"relativePath":"a","sizeBytes":0,"isDirectory":true})",
         "wrong type: found null, expected a string"},
        {"entry", entry_with(R"("extension":false)"),
         "wrong type: found boolean false, expected a string"},
        {"entry", entry_with(R"("photoExif":"x")"),
         R"(wrong type: found string "x", expected struct PhotoExif)"},
        {"entry", entry_with(R"("photoExif":{"iso":100})"),
         "wrong type: found integer 100, expected a string"},
        {"entry", entry_with(R"("photoExif":{"width":4294967296})"),
         "number 4294967296 is out of range for an unsigned 32-bit integer"},
        {"entry", entry_with(R"("photoExif":{"orientation":65536})"),
         "number 65536 is out of range for an unsigned 16-bit integer"},
        {"entry", entry_with(R"("photoExif":[1,2])"),
         "wrong type: found integer 1, expected a string"},
        {"entry",
         entry_with(R"("photoExif":[null,null,null,null,null,null,null,null,null,null,null,null])"),
         "wrong length: found an array of 12 elements, expected struct PhotoExif with 13 elements"},
        {"entry", entry_with(R"("thumbnailSize":{})"),
         "wrong type: found object, expected an unsigned 64-bit integer"},
        {"entry", entry_with(R"("modifiedAt":[])"), "wrong type: found array, expected a string"},
        // The first wrong key in byte order wins, wherever it stands in the text.
        {"entry", R"({"thumbnailSize":"x","extension":1,"photoExif":5})",
         "wrong type: found integer 1, expected a string"},
        {"entry", R"(["a","a",null,0,null])",
         "wrong length: found an array of 5 elements, expected struct ScanEntry with 10 elements"},
        {"entry", R"(["a","a",null,0,null,true,null,null,null,null,null])",
         "wrong length: found an array of 11 elements, expected fewer elements"},
        {"entry", R"(["a","a",null,0,null,true,null,null,null,"x",null])",
         R"(wrong type: found string "x", expected an unsigned 64-bit integer)"},
        {"entry", R"(["a",5])", "wrong type: found integer 5, expected a string"},
        {"entry", R"([])",
         "wrong length: found an array of 0 elements, expected struct ScanEntry with 10 elements"},
        {"entry", "7", "wrong type: found integer 7, expected struct ScanEntry"},
        {"entry", "null", "wrong type: found null, expected struct ScanEntry"},
        {"error", R"({"path":"p"})", R"(missing key "message")"},
        {"error", R"(["p"])",
         "wrong length: found an array of 1 element, expected struct ScanError with 2 elements"},
        {"error", R"(["p","m",null])",
         "wrong length: found an array of 3 elements, expected fewer elements"},
        {"exif", R"({"iso":100})", "wrong type: found integer 100, expected a string"},
        {"exif", R"(true)", "wrong type: found boolean true, expected struct PhotoExif"},
        {"result",
         R"({"entries":null,"errors":[],"rootPath":"/","scannedAt":"t","skippedEntries":0})",
         "wrong type: found null, expected a list"},
        {"result",
         R"({"entries":{},"errors":[],"rootPath":"/","scannedAt":"t","skippedEntries":0})",
         "wrong type: found object, expected a list"},
        {"result", R"({"errors":[],"rootPath":"/","scannedAt":"t","skippedEntries":0})",
         R"(missing key "entries")"},
        {"result",
         R"({"entries":[)" + std::string(MINIMAL_ENTRY) +
             R"(,{"fileName":"b"},"x"],"errors":[],"rootPath":"/","scannedAt":"t","skippedEntries":0})",
         R"(missing key "relativePath")"},
        {"result",
         R"({"entries":[],"errors":[{"message":"m"},["p",3]],"rootPath":"/","scannedAt":"t",)"
         R"("skippedEntries":0})",
         "wrong type: found integer 3, expected a string"},
        {"result", R"({"skippedEntries":-5,"entries":[1]})",
         "wrong type: found integer 1, expected struct ScanEntry"},
        {"result", R"([[],[],"/",null,null,"t"])",
         "wrong length: found an array of 6 elements, expected struct ScanResult with 7 elements"},
        {"result", R"([[],[],"/",null,null,"t",1.5])",
         "wrong type: found floating-point number 1.5, expected an unsigned 64-bit integer"},
        {"result", R"("scan")", R"(wrong type: found string "scan", expected struct ScanResult)"},
        {"entries", R"({})", "wrong type: found object, expected a list"},
        {"entries", R"([null])", "wrong type: found null, expected struct ScanEntry"},
        {"entries", "[" + std::string(MINIMAL_ENTRY) + R"(,{"fileName":"a","isDirectory":2}])",
         "wrong type: found integer 2, expected a boolean"},
    };
    return cases;
}

// Brings readers with five different value types down to one Status, so that a single loop can
// compare their messages.
util::Status read_dom(const std::string& kind, const json& value) {
    // Takes its argument by value, so the error can be moved out of it; the value of a successful
    // read is dropped.
    auto status = [](auto result) -> util::Status {
        if (!result) return std::move(result).take_error();
        return {};
    };
    if (kind == "entry") return status(read_scan_entry(value));
    if (kind == "error") return status(read_scan_error(value));
    if (kind == "exif") return status(read_photo_exif(value));
    if (kind == "result") return status(read_scan_result(value));
    return status(read_scan_entries(value));
}

TEST(ScanRecordsRead, RefusesHostileValuesWithTheFirstFault) {
    for (const auto& c : refusals()) {
        // json::parse throws on malformed text, so each row must be well-formed JSON that is wrong
        // only as a record.
        auto status = read_dom(c.kind, json::parse(c.value));
        ASSERT_FALSE(status.ok()) << c.value;
        EXPECT_EQ(status.error(), c.message) << c.kind << " " << c.value;
    }
}

// The streaming readers see the argument text, so wrap each value where it would travel.
struct Streamed {
    std::string args_text;
    std::string dom_key;  // the argument that the DOM reader reads
    bool entries;         // an `entries` list argument, else a `result`
};

std::vector<Streamed> streamed_cases() {
    std::vector<Streamed> cases;
    // Each kind is wrapped so that its value lands where the streaming reader expects that record,
    // and dom_key names the argument that the DOM reader is given for comparison.
    for (const auto& c : refusals()) {
        const std::string kind = c.kind;
        if (kind == "result") cases.push_back({R"({"result":)" + c.value + "}", "result", false});
        if (kind == "entries") {
            cases.push_back({R"({"entries":)" + c.value + "}", "entries", true});
        }
        // An entry has no argument of its own, so it travels as the one element of a list. The
        // scanId in front makes the reader pass over another argument first.
        if (kind == "entry") {
            cases.push_back({R"({"scanId":"s","entries":[)" + c.value + "]}", "entries", true});
        }
        // The exif value goes two levels down, inside an entry that is otherwise good, so a
        // refusal can come only from the exif part.
        if (kind == "exif") {
            cases.push_back({R"({"entries":[)" + entry_with(R"("photoExif":)" + c.value) + "]}",
                             "entries", true});
        }
        if (kind == "error") {
            cases.push_back({R"({"result":{"entries":[],"errors":[)" + c.value +
                                 R"(],"rootPath":"/","scannedAt":"t","skippedEntries":0}})",
                             "result", false});
        }
    }
    // The smallest good result object used here: the two root totals are left out, which the
    // reader allows.
    const std::string ok_result =
        R"({"entries":[],"errors":[],"rootPath":"/","scannedAt":"t","skippedEntries":0})";
    // These rows carry no message, because the DOM reader's answer is the reference. In the first,
    // a streaming reader meets the 5 before the good result that replaces it, so it must not
    // refuse at once. In the second, the good result comes first and the later [] is what must be
    // judged.
    const std::vector<Streamed> more = {
        // A repeated key counts with its later value, at every level.
        {R"({"result":5,"result":)" + ok_result + "}", "result", false},
        {R"({"result":)" + ok_result + R"(,"result":[]})", "result", false},
        {R"({"result":{"rootPath":1,"rootPath":"/","entries":[],"errors":[],"scannedAt":"t",)"
         R"("skippedEntries":0}})",
         "result", false},
        {R"({"result":{"rootPath":"/","rootPath":1,"entries":[],"errors":[],"scannedAt":"t",)"
         R"("skippedEntries":0}})",
         "result", false},
        {R"({"result":{"entries":[1],"entries":[],"errors":[],"rootPath":"/","scannedAt":"t",)"
         R"("skippedEntries":0}})",
         "result", false},
        {R"({"entries":[{"fileName":"a","fileName":1,"relativePath":"a","sizeBytes":0,)"
         R"("isDirectory":true}]})",
         "entries", true},
        {R"({"entries":[)" +
             entry_with(R"("photoExif":{"width":-1},"photoExif":{"width":1},"photoExif":null)") +
             "]}",
         "entries", true},
        {R"({"entries":[)" + entry_with(R"("photoExif":null,"photoExif":{"width":-1})") + "]}",
         "entries", true},
        // Precedence follows the parsed object's key order, not the text's.
        {R"({"entries":[{"sizeBytes":"x","fileName":2}]})", "entries", true},
        {R"({"entries":[{"sizeBytes":"x","relativePath":"r","isDirectory":true}]})", "entries",
         true},
        {R"({"entries":[{"photoExif":{"width":"w","iso":1},"extension":3}]})", "entries", true},
        // Values of other arguments and of unknown keys are skipped whatever they hold.
        {R"({"a":{"entries":[1]},"entries":[)" + entry_with(R"("x":[[{"y":[]}]])") +
             R"(],"z":[{"entries":5}]})",
         "entries", true},
        {R"({"scanId":"s"})", "entries", true},
        {R"({"entries":null})", "entries", true},
        {R"({"entries":[]})", "entries", true},
        {"[1,2]", "entries", true},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

TEST(ScanRecordsRead, StreamingReadersMatchTheDomReaders) {
    for (const auto& c : streamed_cases()) {
        const json args = json::parse(c.args_text);
        // A top-level array such as [1,2] holds no arguments, so the key counts as absent there.
        const bool present = args.is_object() && args.contains(c.dom_key);
        // The other arguments, kept in the same pass, are the parsed object without the key.
        json others;
        // This pass looks only at the arguments kept in `others`, so the outcome is dropped; the
        // calls further down check it, without the extra pointer.
        if (c.entries) {
            (void)read_scan_entries_argument(c.args_text, c.dom_key, &others);
        } else {
            (void)read_scan_result_argument(c.args_text, c.dom_key, &others);
        }
        if (args.is_object()) {
            // Erased from a copy, since `args` is still needed for the DOM reader below. If the
            // wanted key was the only one, {} remains and not null, so the reader has to turn the
            // default null in `others` into an object.
            json expected = args;
            expected.erase(c.dom_key);
            // This holds for refused rows too: a fault inside the wanted argument must not stop
            // the others from being collected.
            EXPECT_EQ(others, expected) << c.args_text;
        }
        if (c.entries) {
            auto streamed = read_scan_entries_argument(c.args_text, c.dom_key);
            // An absent argument is no error: the read succeeds and the optional inside is empty.
            // {"entries":null} is different, because the key is present and goes on to the
            // comparison.
            if (!present) {
                ASSERT_TRUE(streamed.ok()) << c.args_text;
                EXPECT_FALSE(streamed->has_value()) << c.args_text;
                continue;
            }
            auto dom = read_scan_entries(args[c.dom_key]);
            // ASSERT and not EXPECT, because the branches below choose between value() and error()
            // by looking at `dom` alone.
            ASSERT_EQ(streamed.ok(), dom.ok()) << c.args_text;
            if (dom.ok()) {
                EXPECT_EQ(*streamed.value(), dom.value()) << c.args_text;
            } else {
                EXPECT_EQ(streamed.error(), dom.error()) << c.args_text;
            }
        } else {
            auto streamed = read_scan_result_argument(c.args_text, c.dom_key);
            // The const `args` must hold the key before it is indexed: operator[] on a const json
            // does not insert, and an absent key is undefined behaviour.
            ASSERT_TRUE(present);
            auto dom = read_scan_result(args[c.dom_key]);
            ASSERT_EQ(streamed.ok(), dom.ok()) << c.args_text;
            if (dom.ok()) {
                EXPECT_EQ(*streamed.value(), dom.value()) << c.args_text;
            } else {
                EXPECT_EQ(streamed.error(), dom.error()) << c.args_text;
            }
        }
    }
}

TEST(ScanRecordsRead, StreamingReaderRefusesTextThatIsNotJson) {
    // The last text holds a complete, good list and is still refused, so the reader must go on to
    // the end of the text before it reports success.
    for (const std::string text : {"", "{", R"({"entries":[})", R"({"entries":[]} x)"}) {
        auto streamed = read_scan_entries_argument(text, "entries");
        ASSERT_FALSE(streamed.ok()) << text;
        // Only the start of the message is fixed; the byte number after it is left open here.
        EXPECT_TRUE(streamed.error().starts_with("not valid JSON at byte ")) << streamed.error();
    }
}

TEST(ScanRecordsRead, PhotoExifTextReaderIsStrict) {
    struct Case {
        std::string text;
        std::string message;  // empty: accepted
    };
    const std::string full = written(*full_entry().photo_exif);
    // Bytes are counted from 1, so a stray character right after `full` stands at full.size() + 1,
    // and the quote in {'iso':1} at byte 2. A repeated exif key is refused here, while in the
    // argument readers the later value counts. Repeats inside the value of an unknown key do not
    // matter. A byte order mark and comments are refused as well.
    const std::vector<Case> cases = {
        {full, ""},
        {" \t\r\n" + full + " \t\r\n", ""},
        {R"({"iso":"100","unknown":{"iso":1,"iso":2}})", ""},
        {"[null,null,null,null,null,null,null,null,null,null,null,null,null]", ""},
        {full + "x", "characters after the value at byte " + std::to_string(full.size() + 1)},
        {full + "{}", "characters after the value at byte " + std::to_string(full.size() + 1)},
        {R"({"width":1,"width":1})", R"(key "width" given twice)"},
        {R"({"width":-1})", "number -1 is out of range for an unsigned 32-bit integer"},
        {R"({"iso":100})", "wrong type: found integer 100, expected a string"},
        {"null", "wrong type: found null, expected struct PhotoExif"},
        {"[null]",
         "wrong length: found an array of 1 element, expected struct PhotoExif with 13 elements"},
        {"", "not valid JSON at byte 1"},
        {"{'iso':1}", "not valid JSON at byte 2"},
        {"\xEF\xBB\xBF{}", "not valid JSON at byte 1"},
        {"/* c */{}", "not valid JSON at byte 1"},
    };
    for (const auto& c : cases) {
        auto exif = read_photo_exif_text(c.text);
        if (c.message.empty()) {
            EXPECT_TRUE(exif.ok()) << c.text << ": " << exif.error();
        } else {
            ASSERT_FALSE(exif.ok()) << c.text;
            EXPECT_EQ(exif.error(), c.message) << c.text;
        }
    }
}

}  // namespace
}  // namespace scanner
