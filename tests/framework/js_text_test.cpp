/*
 * Checks that strings read from a JavaScript array keep their full length, embedded NUL characters
 * included, and that an element that is not a string, or an index past the end, gives empty text.
 */
#include "framework/js_text.h"

#include <gtest/gtest.h>

namespace {

TEST(JsArrayText, KeepsEveryCharacterAfterANul) {
    JSCContext* js = jsc_context_new();
    JSCValue* array = jsc_context_evaluate(
        js, R"(["start_scan\u0000x", "token\u0000", "\u0000", "", "Fotos ü 写真", 7, null])", -1);
    // [index, text]
    const std::pair<guint, std::string> cases[] = {
        {0, std::string("start_scan\0x", 12)},
        {1, std::string("token\0", 6)},
        {2, std::string("\0", 1)},
        {3, ""},
        {4, "Fotos ü 写真"},
        {5, ""},  // not a string
        {6, ""},
        {7, ""},  // past the end
    };
    for (const auto& [index, text] : cases) {
        EXPECT_EQ(framework::js_array_text(array, index), text) << index;
    }
    // Text cut at the NUL would equal a real command name, so two different strings would be taken
    // for the same command.
    EXPECT_NE(framework::js_array_text(array, 0), "start_scan");
    g_object_unref(array);
    g_object_unref(js);
}

}  // namespace
