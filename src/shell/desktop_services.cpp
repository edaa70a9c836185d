// Launch at login is registered again on every start where it has gone, and never removed.
#include "shell/desktop_services.h"

#include <iostream>

#include "framework/notifications.h"
#include "shell/windows.h"

namespace shell {

// The lambda writes to a local by reference, which works because run_on_main_sync returns only
// once it has run; `shown` is read straight afterwards. A failure keeps the framework's text
// behind a prefix of its own.
util::Status show_user_notification(framework::App& app, const std::string& title,
                                    const std::string& body) {
    util::Status shown;
    app.run_on_main_sync([&] { shown = framework::show_notification("Tolvane", title, body); });
    if (!shown.ok()) return util::fail("Could not show notification: " + shown.error());
    return {};
}

framework::AutostartEntry login_item_entry() {
    return framework::application_autostart_entry("Tolvane", {std::string(LOGIN_ITEM_ARGUMENT)});
}

// An unreadable status is not taken as "not registered": it is logged and nothing is registered.
// An entry already there is left as it is, so repeated starts do not write it again.
void configure_launch_at_login_entry(const framework::AutostartEntry& entry) {
    auto registered = framework::autostart_registered(entry);
    if (!registered.ok()) {
        std::cerr << "Could not read Tolvane launch at login status: " << registered.error()
                  << "\n";
        return;
    }
    if (registered.value()) return;
    if (auto enabled = framework::register_autostart(entry); !enabled.ok()) {
        std::cerr << "Could not enable Tolvane launch at login: " << enabled.error() << "\n";
    }
}

void configure_launch_at_login(framework::App&) {
    configure_launch_at_login_entry(login_item_entry());
}

void quit_app(framework::App& app) {
    app.exit(0);
}

}  // namespace shell
