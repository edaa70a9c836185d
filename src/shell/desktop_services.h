// Notifications, launch at login and quitting.
#pragma once

#include <string>

#include "framework/app.h"
#include "framework/autostart.h"
#include "util/result.h"

namespace shell {

// The command "show_user_notification": title and body passed on unchanged.
util::Status show_user_notification(framework::App& app, const std::string& title,
                                    const std::string& body);

// The entry that registers this executable as "Tolvane" with the login-item argument.
framework::AutostartEntry login_item_entry();

// Registers launch at login when it is not registered; failures are one line on standard error.
void configure_launch_at_login(framework::App& app);
void configure_launch_at_login_entry(const framework::AutostartEntry& entry);

// The command "quit_app": ends the application with exit status 0.
void quit_app(framework::App& app);

}  // namespace shell
