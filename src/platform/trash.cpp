/*
 * Hands one path to GIO's trash and turns the outcome into a status, copying the error text before
 * the error object is freed.
 */
#include "platform/trash.h"

#include <gio/gio.h>

namespace platform {

util::Status move_to_trash(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return {};
    std::string message = error && error->message ? error->message : "Unknown error";
    g_clear_error(&error);
    return util::fail(std::move(message));
}

}  // namespace platform
