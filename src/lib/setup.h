// The setup hook's steps, in order. Each step is a function so that start-up can be tested
// with a failure injected at any step; `default_setup_steps` binds the real ones.
#pragma once

#include <chrono>
#include <functional>

#include "framework/app.h"
#include "util/result.h"

namespace lib {

struct SetupSteps {
    std::function<util::Status(framework::App&)> install_app_menu;      // fatal
    std::function<util::Status(framework::App&)> build_menubar_window;  // fatal
    std::function<util::Status(framework::App&)> build_tray;            // fatal
    std::function<void(framework::App&)> configure_launch_at_login;     // reports its own errors
    std::function<bool(framework::App&)> is_login_item_launch;
    std::function<util::Status(framework::App&)> set_accessory_policy;  // only written out
    std::function<util::Status(framework::App&)> set_regular_policy;    // only written out
    std::function<util::Status(framework::App&)> hide_main_window;      // ignored
    std::function<util::Status(framework::App&)> show_main_window;      // fatal
    std::function<util::Status(framework::App&)> open_catalogue;        // fatal
    std::function<void(framework::App&)> start_mount_watcher;           // none is no error
    std::function<void(framework::App&)> remove_leftover_files;         // on the blocking pool
};

// Runs the steps in order; a fatal step's error ends the hook at once.
util::Status run_setup_steps(framework::App& app, const SetupSteps& steps);

SetupSteps default_setup_steps();

// The application's ending step: thumbnail batches stop at their next item, scans are
// cancelled, the thumbnail makers' children are killed (their Quick Look folders and partial
// files go with their items), then it waits for the batches to end, until `deadline`.
void end_running_work(framework::App& app, std::chrono::steady_clock::time_point deadline);

}  // namespace lib
