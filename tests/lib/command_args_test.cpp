/*
 * Checks how CommandArgs turns the JSON argument text of a command into typed values, and how it
 * words its refusals. Each row of one table pairs a command, its argument text, a Getter that
 * makes one typed read, and the wanted outcome as plain text. The show overloads flatten values,
 * absent optionals and errors into one string form, so rows of different types fit one table and
 * one comparison. Each row is read through four ways of building CommandArgs, which must agree.
 * Two further tests cover unreadable text and the parse that leaves chosen keys out.
 */
#include "lib/command_args.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lib {
namespace {

using nlohmann::json;

// Dumping as JSON keeps the quotes, so an empty text shows as "" and a text that happens to read
// none cannot be mistaken for an absent value.
std::string show(const std::string& v) {
    return json(v).dump();
}
// A bare string literal passed to show would land here, because pointer to bool is a built-in
// conversion and wins over building a std::string. Pass a std::string when text is meant.
std::string show(bool v) {
    return v ? "true" : "false";
}
// The three unsigned widths have their own overloads so that the value of each reader matches one
// exactly. Without an exact match a number could convert to several of them or to bool, and the
// call would be ambiguous.
std::string show(std::uint64_t v) {
    return std::to_string(v);
}
std::string show(std::uint32_t v) {
    return std::to_string(v);
}
std::string show(std::uint16_t v) {
    return std::to_string(v);
}
// Shows both flags, so a row also checks the one its arguments leave out: {"isSignedIn":true}
// gives signedIn=true service=true.
std::string show(const AppMenuState& v) {
    return "signedIn=" + show(v.is_signed_in) + " service=" + show(v.has_workspace_service);
}
std::string show(const std::vector<std::string>& v) {
    return json(v).dump();
}
// The paths follow the count in list order, so a lost or merged duplicate would show: two entries
// with the path d/a give "2 entries d/a d/a".
std::string show(const std::vector<scanner::ScanEntry>& v) {
    std::string out = std::to_string(v.size()) + " entries";
    for (const auto& e : v) out.append(" ").append(e.relative_path());
    return out;
}
// Covers the root path and the number of entries only; rows that use it do not compare the other
// fields of the result.
std::string show(const scanner::ScanResult& v) {
    return v.root_path + " with " + std::to_string(v.entries.size()) + " entries";
}
// Has to stand below the plain overloads. For types such as bool or std::string, the call to show
// inside the template finds only overloads declared above it, as argument-dependent lookup does
// not search this namespace for them.
template <class T>
std::string show(const std::optional<T>& v) {
    return v ? show(*v) : "none";
}
// Stands below the optional template for the same reason, since a Result may hold an optional.
// Such a read has three outcomes: a refusal, none, or the value itself.
template <class T>
std::string show(const util::Result<T>& r) {
    return r ? show(r.value()) : "error: " + r.error();
}

using Getter = std::function<std::string(const CommandArgs&)>;

// Each of these factories returns a closure with its own copy of the key, since the closure runs
// after the factory's parameter is gone. Nothing is read until the loop over the table passes in a
// CommandArgs.
Getter text(std::string key) {
    return [key](const CommandArgs& a) { return show(a.text(key)); };
}
// Unlike text, this read takes a missing key and null as none. A value of another type, such as
// {}, is still refused.
Getter optional_text(std::string key) {
    return [key](const CommandArgs& a) { return show(a.optional_text(key)); };
}
Getter boolean(std::string key) {
    return [key](const CommandArgs& a) { return show(a.boolean(key)); };
}
Getter optional_boolean(std::string key) {
    return [key](const CommandArgs& a) { return show(a.optional_boolean(key)); };
}
// 18446744073709551615 is the largest value that fits. One more fits no integer the JSON library
// stores, so the library keeps it as floating point, yet the wanted refusal calls it out of range
// and quotes its digits. Numbers written as 1.0 or 2e3 are refused as the wrong type instead,
// although their values are whole.
Getter u64(std::string key) {
    return [key](const CommandArgs& a) { return show(a.unsigned64(key)); };
}
// The limit is that of the target width: 4294967295 is read, while 4294967296 is refused rather
// than wrapped to 0.
Getter u32(std::string key) {
    return [key](const CommandArgs& a) { return show(a.unsigned32(key)); };
}
// 65536 is one above the largest 16-bit value. A plain cast would turn it into 0, so the range has
// to be checked before narrowing.
Getter u16(std::string key) {
    return [key](const CommandArgs& a) { return show(a.unsigned16(key)); };
}
// 0 is a real value here and must not turn into none. A number that is present is still
// range-checked, so -5 is refused.
Getter optional_u64(std::string key) {
    return [key](const CommandArgs& a) { return show(a.optional_unsigned64(key)); };
}
// One wrong item refuses the whole list: ["a",1] gives no partial list, and the message tells what
// was found but not its position.
Getter texts(std::string key) {
    return [key](const CommandArgs& a) { return show(a.text_list(key)); };
}
// The match is exact, letter case included: complete is read, Complete is refused with a message
// that lists both words in the order given here.
Getter mode(std::string key) {
    return [key](const CommandArgs& a) {
        return show(a.optional_choice(key, {"background", "complete"}));
    };
}
// A state may come as an object or as an array of one element, the signed-in flag. The service
// flag is true when not given, but a given 0 is refused rather than read as false. A repeated
// isSignedIn inside the state is refused, while a repeat nested in an unknown key is passed over.
Getter menu_state(std::string key) {
    return [key](const CommandArgs& a) { return show(a.app_menu_state(key)); };
}
// This read and the one of the whole scan result must work even when the parsed object lacks their
// key, because the loop below also parses with both values left out.
Getter entries(std::string key) {
    return [key](const CommandArgs& a) { return show(a.scan_entries(key)); };
}
Getter result(std::string key) {
    return [key](const CommandArgs& a) { return show(a.scan_result(key)); };
}

// A constant pointer, so it is set before RESULT, which is put together when the program starts.
constexpr const char* ENTRY =
    R"({"fileName":"a","relativePath":"d/a","sizeBytes":1,"isDirectory":false})";
// Names five keys and is accepted, while the refusal of an empty array speaks of 7 elements: the
// object form may leave some keys out.
const std::string RESULT = std::string(R"({"entries":[)") + ENTRY +
                           R"(],"errors":[],"rootPath":"/r","scannedAt":"t","skippedEntries":0})";

// The wanted text is compared with what show makes of the read, so texts are written with their
// quotes and refusals go through refused.
struct Case {
    std::string command;
    std::string args_text;
    Getter get;
    std::string want;
};

// Starts with the same "error: " that show puts before an error. Command x, key limit and the
// reason "the key is missing" give: error: Invalid argument "limit" for command "x": the key is
// missing.
std::string refused(const std::string& command, const std::string& key, const std::string& why) {
    return "error: Invalid argument \"" + key + "\" for command \"" + command + "\": " + why;
}

// Each row must hold well-formed JSON, because the full parse in the loop throws on anything else.
// Broken text has a test of its own below.
TEST(CommandArgs, ReadsEachArgumentTypeOrRefusesIt) {
    const std::string ping = "local_thumbnail_ping";
    const std::string search = "search_catalogue_entries";
    const std::string meta = "update_catalogue_scan_metadata";
    const std::string thumbs = "generate_local_thumbnails";
    const std::string menu = "set_app_menu_state";
    const std::string import = "import_catalogue_scan";
    // A repeated key at the top level is settled by the last one: {"scanId":"a","scanId":"b"}
    // reads as b. Of two states only the second counts, even when the first holds a repeat that
    // would be refused on its own. Arguments that are not an object, such as [1], read as if the
    // key were missing.
    const std::vector<Case> cases = {
        // text
        {ping, R"({"scanId":"abc"})", text("scanId"), R"("abc")"},
        {ping, R"({"scanId":""})", text("scanId"), R"("")"},
        {ping, R"({"scanId":"a","scanId":"b"})", text("scanId"), R"("b")"},
        {ping, R"({"scanid":"a","other":[1]})", text("scanId"),
         refused(ping, "scanId", "the key is missing")},
        {ping, "{}", text("scanId"), refused(ping, "scanId", "the key is missing")},
        {ping, "[1]", text("scanId"), refused(ping, "scanId", "the key is missing")},
        {ping, R"({"scanId":null})", text("scanId"),
         refused(ping, "scanId", "wrong type: found null, expected a string")},
        {ping, R"({"scanId":5})", text("scanId"),
         refused(ping, "scanId", "wrong type: found integer 5, expected a string")},
        // optional text
        {search, "{}", optional_text("scanId"), "none"},
        {search, R"({"scanId":null})", optional_text("scanId"), "none"},
        {search, R"({"scanId":"s"})", optional_text("scanId"), R"("s")"},
        {search, R"({"scanId":{}})", optional_text("scanId"),
         refused(search, "scanId", "wrong type: found object, expected a string")},
        // unsigned integers
        {search, R"({"limit":0})", u64("limit"), "0"},
        {search, R"({"limit":18446744073709551615})", u64("limit"), "18446744073709551615"},
        {search, R"({"limit":18446744073709551616})", u64("limit"),
         refused(search, "limit",
                 "number 18446744073709551616 is out of range for an unsigned 64-bit integer")},
        {search, R"({"limit":-1})", u64("limit"),
         refused(search, "limit", "number -1 is out of range for an unsigned 64-bit integer")},
        {search, R"({"limit":1.0})", u64("limit"),
         refused(search, "limit",
                 "wrong type: found floating-point number 1.0, expected an unsigned 64-bit "
                 "integer")},
        {search, R"({"limit":2e3})", u64("limit"),
         refused(search, "limit",
                 "wrong type: found floating-point number 2000.0, expected an unsigned 64-bit "
                 "integer")},
        {search, R"({"limit":"5"})", u64("limit"),
         refused(search, "limit",
                 R"(wrong type: found string "5", expected an unsigned 64-bit integer)")},
        {search, R"({"limit":null})", u64("limit"),
         refused(search, "limit", "wrong type: found null, expected an unsigned 64-bit integer")},
        {search, R"({"width":4294967295})", u32("width"), "4294967295"},
        {search, R"({"width":4294967296})", u32("width"),
         refused(search, "width",
                 "number 4294967296 is out of range for an unsigned 32-bit integer")},
        {search, R"({"o":65536})", u16("o"),
         refused(search, "o", "number 65536 is out of range for an unsigned 16-bit integer")},
        {"list_local_thumbnail_failures", "{}", optional_u64("limit"), "none"},
        {"list_local_thumbnail_failures", R"({"limit":null})", optional_u64("limit"), "none"},
        {"list_local_thumbnail_failures", R"({"limit":0})", optional_u64("limit"), "0"},
        {"list_local_thumbnail_failures", R"({"limit":-5})", optional_u64("limit"),
         refused("list_local_thumbnail_failures", "limit",
                 "number -5 is out of range for an unsigned 64-bit integer")},
        // booleans
        {"set_thumbnail_user_active", R"({"isActive":true})", boolean("isActive"), "true"},
        {"set_thumbnail_user_active", R"({"isActive":1})", boolean("isActive"),
         refused("set_thumbnail_user_active", "isActive",
                 "wrong type: found integer 1, expected a boolean")},
        {"set_thumbnail_user_active", "{}", boolean("isActive"),
         refused("set_thumbnail_user_active", "isActive", "the key is missing")},
        {meta, "{}", optional_boolean("localEdit"), "none"},
        {meta, R"({"localEdit":null})", optional_boolean("localEdit"), "none"},
        {meta, R"({"localEdit":false})", optional_boolean("localEdit"), "false"},
        {meta, R"({"localEdit":"false"})", optional_boolean("localEdit"),
         refused(meta, "localEdit", R"(wrong type: found string "false", expected a boolean)")},
        // lists of texts
        {meta, R"({"tags":[]})", texts("tags"), "[]"},
        {meta, R"({"tags":["a","b"]})", texts("tags"), R"(["a","b"])"},
        {meta, R"({"scanId":"s"})", texts("tags"), refused(meta, "tags", "the key is missing")},
        {meta, R"({"tags":["a",1]})", texts("tags"),
         refused(meta, "tags", "wrong type: found integer 1, expected a string")},
        {meta, R"({"tags":"a"})", texts("tags"),
         refused(meta, "tags", R"(wrong type: found string "a", expected a list)")},
        // resource mode
        {thumbs, "{}", mode("resourceMode"), "none"},
        {thumbs, R"({"resourceMode":null})", mode("resourceMode"), "none"},
        {thumbs, R"({"resourceMode":"complete"})", mode("resourceMode"), R"("complete")"},
        {thumbs, R"({"resourceMode":"Complete"})", mode("resourceMode"),
         refused(
             thumbs, "resourceMode",
             R"(wrong value: found string "Complete", expected one of "background", "complete")")},
        // AppMenuState
        {menu, R"({"state":{"isSignedIn":true}})", menu_state("state"),
         "signedIn=true service=true"},
        {menu, R"({"state":[false]})", menu_state("state"), "signedIn=false service=true"},
        {menu, R"({"state":{"isSignedIn":true,"x":{"isSignedIn":1,"isSignedIn":2}}})",
         menu_state("state"), "signedIn=true service=true"},
        {menu, R"({"state":{"isSignedIn":true,"isSignedIn":true},"state":{"isSignedIn":false}})",
         menu_state("state"), "signedIn=false service=true"},
        {menu, R"({"state":{"isSignedIn":false,"hasWorkspaceService":false}})", menu_state("state"),
         "signedIn=false service=false"},
        {menu, R"({"state":{"isSignedIn":false,"hasWorkspaceService":0}})", menu_state("state"),
         refused(menu, "state", R"(wrong type: found integer 0, expected a boolean)")},
        {menu, R"({"state":{}})", menu_state("state"),
         refused(menu, "state", R"(missing key "isSignedIn")")},
        {menu, R"({"state":{"isSignedIn":"yes"}})", menu_state("state"),
         refused(menu, "state", R"(wrong type: found string "yes", expected a boolean)")},
        {menu, R"({"state":[true,false]})", menu_state("state"),
         refused(menu, "state",
                 "wrong length: found an array of 2 elements, expected fewer "
                 "elements")},
        {menu, R"({"state":[]})", menu_state("state"),
         refused(menu, "state",
                 "wrong length: found an array of 0 elements, expected struct AppMenuState with "
                 "1 element")},
        {menu, R"({"state":{"isSignedIn":false,"isSignedIn":true}})", menu_state("state"),
         refused(menu, "state", R"(key "isSignedIn" given twice)")},
        {menu, R"({"state":true})", menu_state("state"),
         refused(menu, "state", "wrong type: found boolean true, expected struct AppMenuState")},
        {menu, R"({"isSignedIn":true})", menu_state("state"),
         refused(menu, "state", "the key is missing")},
        // streamed records
        {thumbs, std::string(R"({"scanId":"s","entries":[)") + ENTRY + "," + ENTRY + "]}",
         entries("entries"), "2 entries d/a d/a"},
        {thumbs, R"({"entries":[{}]})", entries("entries"),
         refused(thumbs, "entries", R"(missing key "fileName")")},
        {thumbs, R"({"entries":null})", entries("entries"),
         refused(thumbs, "entries", "wrong type: found null, expected a list")},
        {thumbs, R"({"scanId":"s"})", entries("entries"),
         refused(thumbs, "entries", "the key is missing")},
        {import, R"({"scanId":"s","result":)" + RESULT + R"(,"syncStatus":"pending"})",
         result("result"), "/r with 1 entries"},
        {import, R"({"scanId":"s","result":)" + RESULT + R"(,"syncStatus":"pending"})",
         text("syncStatus"), R"("pending")"},
        {import, R"({"result":)" + RESULT + "}", text("syncStatus"),
         refused(import, "syncStatus", "the key is missing")},
        {import, R"({"result":[]})", result("result"),
         refused(import, "result",
                 "wrong length: found an array of 0 elements, expected struct ScanResult with 7 "
                 "elements")},
        {import, R"({"scanId":"s"})", result("result"),
         refused(import, "result", "the key is missing")},
    };
    for (const auto& c : cases) {
        // The full parse, and the parse that leaves the streamed values out, read alike.
        const json full = json::parse(c.args_text);
        // For rows that read entries or result, small lacks the value, so the answer has to come
        // from the argument text passed as the third parameter.
        const json small = parse_args_except(c.args_text, {"entries", "result"});
        EXPECT_EQ(c.get(CommandArgs(c.command, full, c.args_text)), c.want) << c.args_text;
        EXPECT_EQ(c.get(CommandArgs(c.command, small, c.args_text)), c.want) << c.args_text;
        // So do the single-pass readers that stream one argument and keep the others.
        EXPECT_EQ(c.get(CommandArgs::with_streamed_scan_result(c.command, c.args_text, "result")),
                  c.want)
            << c.args_text;
        // Most rows have no entries key at all. Streaming must then still keep the other arguments
        // and word a missing key as the full parse does.
        EXPECT_EQ(c.get(CommandArgs::with_streamed_scan_entries(c.command, c.args_text, "entries")),
                  c.want)
            << c.args_text;
    }
}

// The two ways of reading word the same fault differently: the streaming reader gives the place
// where it stopped, the parsed object says only that the text is not valid JSON. Neither may
// report scanId as missing, since it is there in the text.
TEST(CommandArgs, SaysWhyAKeyAfterAnUnreadablePartWasNotRead) {
    // A lone surrogate, which the page's JSON can carry and the parser refuses, before scanId.
    const std::string text = R"({"result":{"rootPath":"/r\ud800"},"scanId":"s"})";
    const auto streamed =
        CommandArgs::with_streamed_scan_result("import", text, "result").text("scanId");
    // The error is read next, so a read that succeeds must end the test here.
    ASSERT_FALSE(streamed);
    EXPECT_EQ(
        "error: " + streamed.error(),
        refused("import", "scanId", "the arguments could not be read: not valid JSON at byte 32"));
    // With no key to leave out, the broken string is parsed like the rest and the parse of the
    // whole text fails.
    const json parsed = parse_args_except(text, {});
    const auto dom = CommandArgs("import", parsed, text).text("scanId");
    ASSERT_FALSE(dom);
    EXPECT_EQ("error: " + dom.error(),
              refused("import", "scanId", "the arguments are not valid JSON"));
}

// Leaving out applies to the outermost object only: the result inside n stays. The values left out
// need not fit their type either, as entries holds a number and an unrelated object here.
TEST(CommandArgs, LeavesStreamedValuesOutOfTheParsedObject) {
    const std::string text =
        R"({"scanId":"s","result":)" + RESULT + R"(,"entries":[1,{"a":[2]}],"n":{"result":1}})";
    const json small = parse_args_except(text, {"entries", "result"});
    // Objects compare by content, so the order of the keys plays no part.
    EXPECT_EQ(small, json::parse(R"({"scanId":"s","n":{"result":1}})"));
    // Unfinished text gives a discarded value instead of an exception, so a caller has to ask
    // is_discarded before relying on the object.
    EXPECT_TRUE(parse_args_except("{", {"result"}).is_discarded());
}

}  // namespace
}  // namespace lib
