// libnotify is initialised once with the application name. The server's capabilities are asked
// on every notification: a server may be replaced while the application runs.
#include "framework/notifications.h"

#include <glib.h>
#include <libnotify/notify.h>

#include <algorithm>

namespace framework {

// The server's capability list alone decides whether the body is escaped, so an empty list means
// it goes out unchanged.
std::string notification_body_for_server(std::string_view body,
                                         const std::vector<std::string>& capabilities) {
    bool markup =
        std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end();
    if (!markup) return std::string(body);
    // With body-markup, "a < b" goes out as "a &lt; b" and is shown as typed; without it the user
    // would see the entity itself. The length is passed because a string_view need not end in NUL.
    gchar* escaped = g_markup_escape_text(body.data(), static_cast<gssize>(body.size()));
    std::string out = escaped;
    g_free(escaped);
    return out;
}

util::Status show_notification(const std::string& app_name, const std::string& title,
                               const std::string& body) {
    // Only the first successful call initialises the library, so a different app_name in a later
    // call has no effect.
    if (!notify_is_initted() && !notify_init(app_name.c_str())) {
        return util::fail("the notification library could not start");
    }
    std::vector<std::string> capabilities;
    GList* caps = notify_get_server_caps();
    for (GList* item = caps; item != nullptr; item = item->next) {
        capabilities.emplace_back(static_cast<const char*>(item->data));
    }
    // The list and its strings belong to the caller, which is why the names were copied into
    // capabilities first.
    g_list_free_full(caps, g_free);

    std::string sent_body = notification_body_for_server(body, capabilities);
    NotifyNotification* notification =
        notify_notification_new(title.c_str(), sent_body.c_str(), nullptr);
    GError* error = nullptr;
    bool shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    if (!shown) {
        // The message is copied before the error that owns it is freed.
        std::string text = error != nullptr ? error->message : "the notification was not shown";
        if (error != nullptr) g_error_free(error);
        return util::fail(text);
    }
    return {};
}

// The handler owns its copy of app_name, since it runs long after this function has returned.
Plugin notification_plugin(std::string app_name) {
    return Plugin{
        "notification", [app_name = std::move(app_name)](App& app, const std::string& command,
                                                         Invocation invocation) {
            // Nobody is asked here: the first command answers true, the second the string
            // "granted".
            if (command == "is_permission_granted" || command == "request_permission") {
                invocation.reply.resolve(command == "is_permission_granted"
                                             ? nlohmann::json(true)
                                             : nlohmann::json("granted"));
                return;
            }
            if (command != "notify") {
                invocation.reply.reject("Command plugin:notification|" + command + " not found");
                return;
            }
            const auto& args = invocation.args();
            // A missing or non-string field becomes empty text: {"title":"Done","body":5} shows
            // "Done" with an empty body.
            auto text = [&](const char* key) {
                return args.is_object() && args.contains(key) && args[key].is_string()
                           ? args[key].get<std::string>()
                           : std::string();
            };
            util::Status status;
            // show_notification must run on the GTK thread. The synchronous form is needed because
            // the lambda writes status by reference and the answer below depends on it.
            app.run_on_main_sync(
                [&] { status = show_notification(app_name, text("title"), text("body")); });
            status.ok() ? invocation.reply.resolve_null() : invocation.reply.reject(status.error());
        }};
}

}  // namespace framework
