// Desktop notifications through libnotify (org.freedesktop.Notifications).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/builder.h"
#include "util/result.h"

namespace framework {

// The body as sent to a server with `capabilities`: escaped for markup only when the server
// reads markup ("body-markup"), so that the user sees the text as given.
std::string notification_body_for_server(std::string_view body,
                                         const std::vector<std::string>& capabilities);

// Shows a notification with exactly this title and body; the error is the server's text.
// Call on the GTK thread.
util::Status show_notification(const std::string& app_name, const std::string& title,
                               const std::string& body);

// "plugin:notification|notify" with {"title", "body"}, "|is_permission_granted".
Plugin notification_plugin(std::string app_name);

}  // namespace framework
