// The application's static configuration: identity, the windows created at start-up, plug-in
// settings, the permission table of the framework's modules and plug-ins, the capabilities that
// grant those permissions to windows, and the embedded assets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app.h"
#include "framework/assets.h"

namespace framework {

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
    std::string crate_name;  // internal name
};

// One allow or deny permission of a module, naming the commands it covers.
struct Permission {
    std::string identifier;  // "allow-listen"
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
};

struct PermissionManifest {
    std::string module;  // "core:event", "updater"
    std::vector<Permission> permissions;
};

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> permissions;  // "core:event:allow-listen"
};

struct Context {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowOptions> windows;
    PackageInfo package;
    nlohmann::ordered_json plugins;
    std::vector<PermissionManifest> permissions;
    std::vector<Capability> capabilities;
    AssetTable assets;
    std::vector<std::string> script_hashes;  // "'sha256-…'"
    // The origins beyond its own that the page may fetch from and show pictures of: the build's
    // workspace, web host, sign-in provider and release addresses ("https://host[:port]").
    std::vector<std::string> remote_origins;
    std::string_view window_icon_png;  // the default icon of every window, PNG bytes
};

// The permission-table module of a plug-in command: "plugin:event|listen" -> "core:event".
std::string command_module(std::string_view plugin_command);

// Whether a capability grants `plugin_command` ("plugin:<name>|<command>") to `window`.
bool command_allowed(const Context& context, std::string_view window,
                     std::string_view plugin_command);

std::string not_allowed_message(std::string_view plugin_command);

// The policy the asset scheme sends: inline script other than the start-up script is refused,
// and the page reaches no address but its own and the context's remote origins.
std::string content_security_policy(const Context& context);

}  // namespace framework
