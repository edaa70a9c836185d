#include "framework/context.h"

#include <algorithm>

namespace framework {

namespace {

// Where the sign-in provider loads its bot check (a captcha) from.
constexpr const char* SIGN_IN_CHALLENGE_HOST = "https://challenges.cloudflare.com";

// The framework's built-in modules are "core:<name>"; the rest are plug-ins by their own name.
constexpr std::string_view CORE_MODULES[] = {"app",       "event", "image",   "menu",  "path",
                                             "resources", "tray",  "webview", "window"};

struct PluginCommand {
    std::string_view plugin;
    std::string_view command;
};

bool split_plugin_command(std::string_view text, PluginCommand& out) {
    constexpr std::string_view PREFIX = "plugin:";
    if (text.substr(0, PREFIX.size()) != PREFIX) return false;
    text.remove_prefix(PREFIX.size());
    auto bar = text.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == text.size()) return false;
    out.plugin = text.substr(0, bar);
    out.command = text.substr(bar + 1);
    return true;
}

}  // namespace

std::string command_module(std::string_view plugin_command) {
    PluginCommand parts;
    if (!split_plugin_command(plugin_command, parts)) return {};
    for (auto core : CORE_MODULES) {
        if (parts.plugin == core) return "core:" + std::string(core);
    }
    return std::string(parts.plugin);
}

bool command_allowed(const Context& context, std::string_view window,
                     std::string_view plugin_command) {
    PluginCommand parts;
    if (!split_plugin_command(plugin_command, parts)) return false;
    std::string module = command_module(plugin_command);
    for (const auto& capability : context.capabilities) {
        if (std::find(capability.windows.begin(), capability.windows.end(), window) ==
            capability.windows.end()) {
            continue;
        }
        for (const auto& granted : capability.permissions) {
            // "core:event:allow-listen" -> module "core:event", permission "allow-listen"
            auto colon = granted.rfind(':');
            if (colon == std::string::npos || granted.substr(0, colon) != module) continue;
            std::string_view permission_id = std::string_view(granted).substr(colon + 1);
            for (const auto& manifest : context.permissions) {
                if (manifest.module != module) continue;
                for (const auto& permission : manifest.permissions) {
                    if (permission.identifier != permission_id) continue;
                    const auto& allowed = permission.commands_allowed;
                    if (std::find(allowed.begin(), allowed.end(), parts.command) != allowed.end()) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

std::string not_allowed_message(std::string_view plugin_command) {
    return "Command " + std::string(plugin_command) + " not allowed by ACL";
}

std::string content_security_policy(const Context& context) {
    std::string sources = "'self'";
    for (const auto& hash : context.script_hashes) sources += " " + hash;
    // No downloaded script runs beside the bridge; the sign-in provider's bot check is the one
    // host it still loads a script from.
    std::string remote;
    for (const auto& origin : context.remote_origins) remote += " " + origin;
    // Thumbnails and icons are data: and blob: addresses; nothing the page fetches is.
    return "script-src " + sources + " " + SIGN_IN_CHALLENGE_HOST + "; connect-src 'self'" +
           remote + "; img-src 'self' data: blob:" + remote +
           "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

}  // namespace framework
