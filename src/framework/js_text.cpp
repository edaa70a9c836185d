/*
 * Copies one string element of a JavaScript array by its byte count, and releases the element and
 * its bytes before returning.
 */
#include "framework/js_text.h"

namespace framework {

std::string js_array_text(JSCValue* array, guint index) {
    JSCValue* item = jsc_value_object_get_property_at_index(array, index);
    std::string text;
    if (item != nullptr && jsc_value_is_string(item)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(item);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // GLib may return null data for empty bytes.
        if (data != nullptr) text.assign(data, size);
        g_bytes_unref(bytes);
    }
    if (item != nullptr) g_object_unref(item);
    return text;
}

}  // namespace framework
