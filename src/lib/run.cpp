#include "lib/run.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "framework/autostart.h"
#include "framework/builder.h"
#include "framework/notifications.h"
#include "framework/plugins.h"
#include "lib/app_context.h"
#include "lib/commands.h"
#include "lib/context_thread.h"
#include "lib/scanner_state.h"
#include "lib/setup.h"
#include "shell/app_menu.h"
#include "shell/desktop_services.h"
#include "shell/menubar_window.h"
#include "shell/windows.h"

namespace lib {

int run(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    framework::AppBuilder builder;
    builder.manage(std::make_shared<ScannerState>());
    builder.plugin(framework::notification_plugin(std::string(PRODUCT_NAME)));
    builder.plugin(framework::process_plugin());
    builder.plugin(framework::updater_plugin({TOLVANE_VERSION, TOLVANE_AUTOMATION != 0, {}}));
    builder.plugin(framework::autostart_plugin(shell::login_item_entry()));
    builder.setup(setup_application);
    builder.on_menu_event(shell::handle_menu_event);
    builder.on_window_event(shell::handle_window_event);
    // A second launch brings this instance's main window forward instead of running beside it.
    builder.on_activate(shell::show_main_window);
    builder.invoke_handler(dispatch_command);
    builder.on_ending(end_running_work);

    bool panicked = false;
    auto context = build_context_on_thread(
        [] {
            return build_app_context(framework::embedded_asset_table(),
                                     framework::embedded_script_hashes());
        },
        panicked);
    if (panicked) {
        std::fflush(nullptr);
        _exit(101);
    }
    if (!context.ok()) {
        std::cerr << context.error() << "\n";
        return 1;
    }
    auto status = builder.run(std::move(context.value()), std::move(arguments));
    if (!status.ok()) {
        std::cerr << "error while running Vorlan Scanner: " << status.error() << "\n";
        std::fflush(nullptr);
        _exit(1);
    }
    // The ending has stopped what must not be cut off; blocking tasks past its bound may still
    // run, so end without tearing down what they use.
    std::fflush(nullptr);
    _exit(status.value());
}

}  // namespace lib
