// The application menu bar and what its own items do. On this desktop the bar sits in the main
// window; the platform items that have no meaning here (Services, Hide Others, Show All) are
// left out.
#pragma once

#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/menu.h"
#include "util/result.h"

namespace shell {

inline constexpr std::string_view MENU_SHOW_PREFS = "desktop.show_prefs";
inline constexpr std::string_view MENU_SIGN_IN_CLOUD = "desktop.sign_in_cloud";
inline constexpr std::string_view MENU_CHECK_UPDATES = "desktop.check_updates";
inline constexpr std::string_view DESKTOP_MENU_DOM_EVENT = "tolvane-desktop-menu-command";
inline constexpr std::string_view DESKTOP_MENU_EVENT = "desktop-menu-command";
inline constexpr std::string_view ACTION_CHECK_UPDATES = "check-updates";

// The whole menu bar for the sign-in state; the first item that cannot be built is the error.
// Without a workspace service the sign-in item is shown disabled.
util::Result<framework::MenuBar> build_app_menu(framework::App& app, bool is_signed_in,
                                                bool has_workspace_service = true);

// The command "set_app_menu_state": rebuilds the bar and installs it in place of the old one.
util::Status set_app_menu_state(framework::App& app, bool is_signed_in,
                                bool has_workspace_service = true);

// The menu-event handler: Settings and sign-in open the Settings window, updates are forwarded.
void handle_menu_event(framework::App& app, const std::string& item_id);

// Sends `action` to every web view as the DOM event and as the event, once each; visible
// windows are asked for focus first, hidden ones stay hidden. Every failure is dropped.
void emit_desktop_menu_command(framework::App& app, std::string_view action);

// The script that dispatches the DOM event with `action` as its detail.
std::string desktop_menu_command_script(std::string_view action);

}  // namespace shell
