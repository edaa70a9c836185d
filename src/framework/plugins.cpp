#include "framework/plugins.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "util/os_error.h"

namespace framework {

Plugin process_plugin() {
    return Plugin{
        "process", [](App& app, const std::string& command, Invocation invocation) {
            if (command == "exit") {
                const auto& args = invocation.args();
                int code =
                    args.is_object() && args.contains("code") && args["code"].is_number_integer()
                        ? args["code"].get<int>()
                        : 0;
                invocation.reply.resolve_null();
                app.exit(code);
                return;
            }
            if (command != "restart") {
                invocation.reply.reject("Command plugin:process|" + command + " not found");
                return;
            }
            const std::string& path = executable_path_at_start();
            std::vector<std::string> args = app.arguments();
            if (args.empty()) args.push_back(path);
            std::vector<char*> argv;
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            std::fflush(nullptr);
            execv(path.c_str(), argv.data());
            invocation.reply.reject("Could not restart: " + util::os_error_text(errno));
        }};
}

Plugin updater_plugin() {
    auto settings = std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json::object());
    Plugin plugin;
    plugin.name = "updater";
    plugin.configure = [settings](const nlohmann::ordered_json& given) { *settings = given; };
    plugin.handle = [settings](App&, const std::string& command, Invocation invocation) {
        const auto endpoints = settings->value("endpoints", nlohmann::ordered_json::array());
        if (!endpoints.is_array() || endpoints.empty()) {
            invocation.reply.reject(NO_UPDATE_ENDPOINTS);
            return;
        }
        // Downloading and verifying releases needs release addresses and a key, which only a
        // release build sets.
        invocation.reply.reject("Command plugin:updater|" + command +
                                " is not available in this build.");
    };
    return plugin;
}

}  // namespace framework
