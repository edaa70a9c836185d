// The session bus is connected afresh for each call (not GLib's shared singleton), so the bus
// address in the environment at the time of the call is the one used. The fallback runs
// `gio open` with the parent folder's URI, which cannot be read as an option.
#include "platform/reveal.h"

#include <gio/gio.h>

#include "platform/process.h"

namespace platform {
namespace {

// Asks the file manager over D-Bus first and runs the fallback as a child process when that call
// fails for whatever reason. The split between Unreachable and Refused does not decide whether the
// fallback runs, only how a double failure is reported. NotStarted needs both an unreachable
// service and a fallback that could not be started; other failures end as Failed.
enum class ShowItems { Shown, Unreachable, Refused };

bool is_unreachable(const GError* error) {
    // The whole domain counts, so a call that times out without a reply is Unreachable too, not
    // Refused.
    if (error->domain == G_IO_ERROR) return true;  // no bus, connection refused
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
            return true;
        default:
            return false;
    }
}

ShowItems call_show_items(const std::string& uri) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return ShowItems::Unreachable;
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) {
        g_clear_error(&error);
        return ShowItems::Unreachable;
    }
    // The array needs its closing null because "^as" reads C strings up to it; the empty string
    // after it is the start-up id.
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ShowItems outcome = ShowItems::Shown;
    if (reply) {
        g_variant_unref(reply);
    } else {
        outcome = is_unreachable(error) ? ShowItems::Unreachable : ShowItems::Refused;
        g_clear_error(&error);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return outcome;
}

// Gives an empty string when GLib cannot form a URI, as for a relative path, which is why the
// caller makes the path absolute first.
std::string file_uri(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string text(uri);
    g_free(uri);
    return text;
}

}  // namespace

RevealOutcome reveal_in_file_manager(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    ShowItems shown = call_show_items(file_uri(absolute));
    if (shown == ShowItems::Shown) return {};

    // A trailing slash leaves an empty filename, so one step up only removes the slash: "/a/b/"
    // becomes "/a/b" and then "/a". "/a/b.txt" needs one step to reach "/a", and "/" has no
    // relative part and stays "/".
    std::filesystem::path parent = absolute.has_relative_path() && absolute.filename().empty()
                                       ? absolute.parent_path().parent_path()
                                       : absolute.parent_path();
    util::Result<ProgramOutcome> opened = run_program({"gio", "open", "--", file_uri(parent)});
    if (opened && opened->exit_status == 0) return {};
    if (!opened && shown == ShowItems::Unreachable) {
        return {RevealOutcome::Kind::NotStarted, opened.error()};
    }
    return {RevealOutcome::Kind::Failed, {}};
}

}  // namespace platform
