/*
 * Brings the application up through a sequence of replaceable steps and winds its work down when
 * it ends. The setup hook binds the real steps and gives them to a runner, which skips unbound
 * ones and returns at the first fatal error. Some steps leave work going after setup returns, such
 * as the mount watcher held in ScannerState and the clean-up task on the blocking pool. The ending
 * signals that work to stop, then waits for the thumbnail batches alone.
 */
#include "lib/setup.h"

#include <iostream>

#include "catalogue/connection.h"
#include "catalogue/delete_scans.h"
#include "lib/run.h"
#include "lib/scan_commands.h"
#include "lib/scanner_state.h"
#include "platform/child_process.h"
#include "scanner/watcher.h"
#include "shell/app_menu.h"
#include "shell/desktop_services.h"
#include "shell/menubar_window.h"
#include "shell/tray.h"
#include "shell/windows.h"
#include "thumbnails/batch.h"
#include "thumbnails/leftover_files.h"

namespace lib {

util::Status run_setup_steps(framework::App& app, const SetupSteps& steps) {
    // The list holds pointers, so the functions are not copied. Its order is the running order: if
    // the menubar window fails, the tray is never built and no later step runs.
    for (const auto* fatal :
         {&steps.install_app_menu, &steps.build_menubar_window, &steps.build_tray}) {
        if (!*fatal) continue;
        if (auto status = (*fatal)(app); !status.ok()) return status;
    }
    if (steps.configure_launch_at_login) steps.configure_launch_at_login(app);

    // An unbound check counts as an ordinary launch, so the main window is shown.
    bool login_item = steps.is_login_item_launch && steps.is_login_item_launch(app);
    if (login_item) {
        if (steps.set_accessory_policy) {
            if (auto status = steps.set_accessory_policy(app); !status.ok()) {
                std::cerr << "Could not set Tolvane menu bar activation policy: " << status.error()
                          << "\n";
            }
        }
        if (steps.hide_main_window) (void)steps.hide_main_window(app);
    } else {
        if (steps.set_regular_policy) {
            if (auto status = steps.set_regular_policy(app); !status.ok()) {
                std::cerr << "Could not set Tolvane app activation policy: " << status.error()
                          << "\n";
            }
        }
        // A failure here returns before the catalogue is opened or the mount watcher starts.
        if (steps.show_main_window) {
            if (auto status = steps.show_main_window(app); !status.ok()) return status;
        }
    }
    if (steps.open_catalogue) {
        if (auto status = steps.open_catalogue(app); !status.ok()) return status;
    }
    if (steps.start_mount_watcher) steps.start_mount_watcher(app);
    if (steps.remove_leftover_files) steps.remove_leftover_files(app);
    return {};
}

SetupSteps default_setup_steps() {
    SetupSteps steps;
    steps.install_app_menu = [](framework::App& app) -> util::Status {
        auto menu = shell::build_app_menu(app, false);
        if (!menu) return std::move(menu).take_error();
        return app.set_app_menu(*menu);
    };
    steps.build_menubar_window = shell::build_menubar_window;
    steps.build_tray = shell::build_tray;
    steps.configure_launch_at_login = shell::configure_launch_at_login;
    // Menu-bar only when a status-bar host can bring the app back; else the window shows.
    steps.is_login_item_launch = shell::is_menu_bar_only_launch;
    steps.set_accessory_policy = [](framework::App& app) {
        return shell::set_activation_policy(app, shell::ActivationPolicy::Accessory);
    };
    steps.set_regular_policy = [](framework::App& app) {
        return shell::set_activation_policy(app, shell::ActivationPolicy::Regular);
    };
    steps.hide_main_window = [](framework::App& app) { return app.hide_window("main"); };
    steps.show_main_window = shell::show_main_window;
    steps.open_catalogue = [](framework::App& app) -> util::Status {
        auto dir = catalogue::resolve_app_data_dir(app.app_data_dir());
        if (!dir) return std::move(dir).take_error();
        // Opening serves as a check: a catalogue that cannot be opened fails start-up here, and
        // the background purge begins only after the open has succeeded.
        auto opened = catalogue::open_catalogue(*dir);  // the connection closes at once
        if (!opened) return std::move(opened).take_error();
        // Entry rows of a delete that a quit or a kill interrupted.
        catalogue::finish_entry_purges_in_background(*dir);
        return {};
    };
    steps.start_mount_watcher = [](framework::App& app) {
        // The callback keeps a reference to `app` and may be called long after this step returns,
        // so `app` must outlive the watcher.
        auto watcher = scanner::start_mount_watcher(
            [&app](std::string_view event, const nlohmann::json& payload) {
                app.emit(event, payload);
            });
        if (!watcher) return;
        // The shared_ptr<void> hides the watcher's type from ScannerState but remembers how to
        // destroy it, so replacing or dropping the slot still ends it properly.
        std::shared_ptr<void> held(std::move(watcher));
        // mount_watcher: written once, here.
        app.state<ScannerState>().mount_watcher.with([&](auto& slot) { slot = std::move(held); });
    };
    steps.remove_leftover_files = [](framework::App& app) {
        // The data directory is looked up when the task runs, on the pool thread, so the task too
        // relies on `app` staying alive.
        app.spawn_blocking(
            [&app] { thumbnails::remove_leftover_files_at_start(app.app_data_dir()); });
    };
    return steps;
}

void end_running_work(framework::App& app, std::chrono::steady_clock::time_point deadline) {
    // Stopped first, so no worker starts a child after the children are killed.
    thumbnails::stop_thumbnail_batches();
    platform::end_child_processes();
    // This sets the scans' flags and does not wait for them, so a scan may still be walking when
    // this function returns.
    cancel_all_scans(app.state<ScannerState>());
    // Running past the deadline is reported and nothing more; the ending goes on with the batches
    // unfinished.
    if (!thumbnails::wait_for_thumbnail_batches(deadline)) {
        std::cerr << "Thumbnail generation was still running when Tolvane quit.\n";
    }
}

util::Status setup_application(framework::App& app) {
    return run_setup_steps(app, default_setup_steps());
}

}  // namespace lib
