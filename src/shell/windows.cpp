// Sizes and places are computed in physical pixels (window_geometry) and converted to GTK's
// logical pixels by the framework with the window's scale factor. Failures that must not stop
// an operation are single lines on standard error.
#include "shell/windows.h"

#include <algorithm>
#include <iostream>

#include "platform/status_item.h"
#include "shell/desktop_services.h"
#include "shell/window_geometry.h"

namespace shell {

std::atomic<bool> MAIN_WINDOW_INITIAL_BOUNDS_APPLIED{false};

namespace {

// Taskbar presence is secondary to showing a window, so a failure here is logged and the caller
// goes on.
void regular_policy_or_log(framework::App& app) {
    auto policy = set_activation_policy(app, ActivationPolicy::Regular);
    if (!policy.ok()) {
        std::cerr << "Could not set Tolvane app activation policy: " << policy.error() << "\n";
    }
}

// Without a usable monitor the window keeps the size and place it has. Sizing and moving are tried
// independently, so a failed resize does not prevent the move.
void apply_initial_bounds(framework::App& app) {
    auto monitor = app.window_monitor(MAIN_WINDOW);
    if (!monitor.ok()) monitor = app.primary_monitor();
    if (!monitor.ok() || monitor->width == 0 || monitor->height == 0) return;
    // A 1920 x 1080 monitor at (0, 0) gives 1805 x 1015 at (58, 32).
    auto bounds =
        main_window_initial_bounds({monitor->x, monitor->y, monitor->width, monitor->height});
    if (auto sized = app.set_window_size(MAIN_WINDOW, bounds.width, bounds.height); !sized.ok()) {
        std::cerr << "Could not size main Tolvane window: " << sized.error() << "\n";
    }
    if (auto moved = app.set_window_position(MAIN_WINDOW, bounds.x, bounds.y); !moved.ok()) {
        std::cerr << "Could not center main Tolvane window: " << moved.error() << "\n";
    }
}

framework::WindowOptions preferences_window_options() {
    framework::WindowOptions options;
    options.label = std::string(PREFERENCES_WINDOW);
    options.url = "index.html?mode=preferences";
    options.title = "Settings";
    options.width = 620;
    options.height = 680;
    options.min_width = 520;
    options.min_height = 560;
    options.resizable = true;
    options.visible = false;
    // Placed over the main window rather than wherever the window manager puts a new window.
    options.transient_for = std::string(MAIN_WINDOW);
    return options;
}

}  // namespace

bool has_login_item_argument(const std::vector<std::string>& arguments) {
    // The whole argument must be equal: the marker followed by "=1" does not count.
    return std::find(arguments.begin(), arguments.end(), LOGIN_ITEM_ARGUMENT) != arguments.end();
}

bool is_login_item_launch(framework::App& app) {
    return has_login_item_argument(app.arguments());
}

// Accessory means left out of the taskbar, Regular means listed there. The main window goes first
// and its failure ends the call before the Settings window is touched. That window exists only
// once it has been asked for, so its absence is a success.
util::Status set_activation_policy(framework::App& app, ActivationPolicy policy) {
    bool skip = policy == ActivationPolicy::Accessory;
    auto main = app.set_skip_taskbar(MAIN_WINDOW, skip);
    if (!main.ok()) return main;
    if (app.has_window(PREFERENCES_WINDOW)) return app.set_skip_taskbar(PREFERENCES_WINDOW, skip);
    return {};
}

// The steps run in the order policy, bounds, show, unminimize, focus. Bounds come before showing,
// so the window does not appear at one size and then jump to another. From the existence check on,
// the first failing step ends the call, except that failures over bounds are only logged.
util::Status show_main_window(framework::App& app) {
    regular_policy_or_log(app);
    if (!app.has_window(MAIN_WINDOW)) return util::fail("Main Tolvane window was not found.");
    // exchange returns the old value, so exactly one caller sees false even when two threads
    // arrive together. The check for the window comes first, as a call without a window would
    // otherwise use up the single sizing.
    if (!MAIN_WINDOW_INITIAL_BOUNDS_APPLIED.exchange(true)) apply_initial_bounds(app);
    if (auto shown = app.show_window(MAIN_WINDOW); !shown.ok()) {
        return util::fail("Could not show main window: " + shown.error());
    }
    if (auto restored = app.unminimize_window(MAIN_WINDOW); !restored.ok()) {
        return util::fail("Could not unminimize main window: " + restored.error());
    }
    if (auto focused = app.focus_window(MAIN_WINDOW); !focused.ok()) {
        return util::fail("Could not focus main window: " + focused.error());
    }
    return {};
}

// The window is built hidden on first use and reused while it exists. handle_window_close_request
// does not keep it when closed, so a later call may have to build it again.
util::Status show_preferences_window(framework::App& app) {
    regular_policy_or_log(app);
    if (!app.has_window(PREFERENCES_WINDOW)) {
        if (auto created = app.create_window(preferences_window_options()); !created.ok()) {
            return util::fail("Could not create Settings window: " + created.error());
        }
    }
    if (auto shown = app.show_window(PREFERENCES_WINDOW); !shown.ok()) {
        return util::fail("Could not show Settings window: " + shown.error());
    }
    if (auto focused = app.focus_window(PREFERENCES_WINDOW); !focused.ok()) {
        return util::fail("Could not focus Settings window: " + focused.error());
    }
    return {};
}

util::Status open_main_window(framework::App& app) {
    return show_main_window(app);
}

util::Status open_preferences_window(framework::App& app) {
    return show_preferences_window(app);
}

// The host is asked only for a login-item launch, so a normal start neither waits for the main
// thread here nor logs the missing host.
bool is_menu_bar_only_launch(framework::App& app) {
    if (!is_login_item_launch(app)) return false;
    bool hosted = false;
    app.run_on_main_sync([&] { hosted = platform::status_item_hosted(); });
    if (!hosted)
        std::cerr << "No status bar host shows the Tolvane item; showing the main window\n";
    return hosted;
}

// In menu-bar-only mode failures to change the policy or hide the window do not fail the start,
// and the answer is success. In the other mode the result is that of show_main_window.
util::Status apply_launch_mode(framework::App& app) {
    if (is_menu_bar_only_launch(app)) {
        auto policy = set_activation_policy(app, ActivationPolicy::Accessory);
        if (!policy.ok()) {
            std::cerr << "Could not set Tolvane menu bar activation policy: " << policy.error()
                      << "\n";
        }
        if (app.has_window(MAIN_WINDOW)) (void)app.hide_window(MAIN_WINDOW);
        return {};
    }
    auto policy = set_activation_policy(app, ActivationPolicy::Regular);
    if (!policy.ok()) {
        std::cerr << "Could not set Tolvane app activation policy: " << policy.error() << "\n";
    }
    return show_main_window(app);
}

// "system" keeps the initial Desktop preference. An unknown mode fails before the framework is
// called, so the theme in force stays.
util::Status set_app_theme(framework::App& app, std::string_view mode) {
    using framework::ThemePreference;
    ThemePreference preference = ThemePreference::Desktop;
    if (mode == "light") {
        preference = ThemePreference::Light;
    } else if (mode == "dark") {
        preference = ThemePreference::Dark;
    } else if (mode != "system") {
        return util::fail("Unknown theme: " + std::string(mode));
    }
    app.set_theme_preference(preference);
    return {};
}

// True tells the caller that the request has been dealt with here; it is also the answer when the
// application is quitting. Labels other than the two handled here, such as the Settings window,
// answer false and close in the usual way.
bool handle_window_close_request(framework::App& app, const std::string& label) {
    if (label == "menubar") {
        (void)app.hide_window(label);
        return true;
    }
    if (label != MAIN_WINDOW) return false;
    // Asked anew at each close request, as a status-bar host can come or go while the application
    // runs. Hiding the window without one would leave no item to bring it back.
    bool hosted = false;
    app.run_on_main_sync([&] { hosted = platform::status_item_hosted(); });
    if (hosted) {
        (void)app.hide_window(label);
    } else {
        quit_app(app);
    }
    return true;
}

}  // namespace shell
