#include "framework/plugins.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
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

}  // namespace framework
