// The main and Settings windows and the two launch modes. On this desktop the regular mode is
// the window in the taskbar; the menu-bar-only mode keeps the main window hidden and out of the
// taskbar, leaving the status-bar item as the way in.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "util/result.h"

namespace shell {

inline constexpr std::string_view LOGIN_ITEM_ARGUMENT = "--tolvane-login-item";
inline constexpr std::string_view MAIN_WINDOW = "main";
inline constexpr std::string_view PREFERENCES_WINDOW = "preferences";

enum class ActivationPolicy { Regular, Accessory };

// Swapped to true by the first show_main_window, which alone sizes and centres the window.
extern std::atomic<bool> MAIN_WINDOW_INITIAL_BOUNDS_APPLIED;

// True when one of the arguments, the program path included, is exactly the login-item marker.
bool has_login_item_argument(const std::vector<std::string>& arguments);
bool is_login_item_launch(framework::App& app);

util::Status set_activation_policy(framework::App& app, ActivationPolicy policy);

util::Status show_main_window(framework::App& app);
util::Status show_preferences_window(framework::App& app);

// The commands "open_main_window" and "open_preferences_window".
util::Status open_main_window(framework::App& app);
util::Status open_preferences_window(framework::App& app);

// A login-item launch while a status-bar host shows the item: the main window stays hidden.
// A login-item launch without a host answers false (with one line on standard error), so the
// main window is shown instead of leaving the application unreachable.
bool is_menu_bar_only_launch(framework::App& app);

// The start-up step's launch mode: a login-item launch keeps the main window hidden when a
// status-bar host shows the item, otherwise (and for a normal launch) the main window is shown.
util::Status apply_launch_mode(framework::App& app);

// The command "set_app_theme": the interface's theme mode, "system", "light" or "dark", for
// the native surfaces (menus, the About box, decorations, every page's prefers-color-scheme).
util::Status set_app_theme(framework::App& app, std::string_view mode);

// Closing the main window hides it while a status-bar host holds the item and otherwise ends
// the application; the menu-bar window only hides. Answers whether the window is kept.
bool handle_window_close_request(framework::App& app, const std::string& label);

}  // namespace shell
