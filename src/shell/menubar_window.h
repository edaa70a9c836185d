// The menu-bar window: a small undecorated panel under the status-bar item, hidden until a
// click and hidden again on a second click, on focus loss or on request.
#pragma once

#include <string>
#include <string_view>

#include "framework/app.h"
#include "util/result.h"

namespace shell {

inline constexpr std::string_view MENUBAR_WINDOW = "menubar";
inline constexpr std::string_view MENUBAR_OPENED_EVENT = "menubar-opened";

framework::WindowOptions menubar_window_options();

util::Status build_menubar_window(framework::App& app);

// Hides a visible window; otherwise places it under the click (physical pixels), shows and
// focuses it and sends "menubar-opened".
util::Status toggle_menubar_window(framework::App& app, double x, double y);

// The command "hide_menubar_window".
util::Status hide_menubar_window(framework::App& app);

// The window-event handler: the menu-bar window hides when it loses the keyboard focus.
void handle_window_event(framework::App& app, const std::string& label,
                         framework::WindowEventKind kind);

}  // namespace shell
