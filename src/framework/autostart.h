// Launch at login through an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<name>.desktop).
// Registered means: the file exists, is not Hidden=true, and its Exec starts this executable
// with the launch arguments among its arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/builder.h"
#include "util/result.h"

namespace framework {

struct AutostartEntry {
    std::filesystem::path folder;  // the autostart folder
    std::string file_name;         // "tolvane.desktop"
    std::string app_name;          // Name=
    std::string executable;        // absolute path of this executable
    std::string icon_name;         // Icon= (the installed freedesktop icon), none when empty
    std::vector<std::string> arguments;
};

// One argument of an Exec value, quoted as the Desktop Entry rules require: reserved characters
// put it in double quotes, inside which '"', '`', '$' and '\' take a backslash; '%' is doubled.
// The result is the text before the key file's own string escaping.
std::string desktop_exec_quote(std::string_view argument);

// The arguments of an Exec value (after string unescaping); fails on an unterminated quote.
util::Result<std::vector<std::string>> desktop_exec_split(std::string_view exec);

util::Result<bool> autostart_registered(const AutostartEntry& entry);
util::Status register_autostart(const AutostartEntry& entry);

// The entry of this application: the user's autostart folder and the executable read at start.
AutostartEntry application_autostart_entry(std::string app_name,
                                           std::vector<std::string> arguments);

// The launch-at-login plug-in ("plugin:autostart|enable", "plugin:autostart|is_enabled"); it
// offers no way to remove the registration.
Plugin autostart_plugin(AutostartEntry entry);

}  // namespace framework
