/*
 * Ends or restarts the application at the page's request; handle_plugin_command has already
 * checked the grant and passes only the part after '|', and each path answers the invocation once.
 */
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
                // Only a JSON integer counts: {"code":3} exits with 3, while "3", 3.0 or no code
                // gives 0.
                int code =
                    args.is_object() && args.contains("code") && args["code"].is_number_integer()
                        ? args["code"].get<int>()
                        : 0;
                // Answered before exit is called; a restart can fail, so its answer waits for the
                // outcome.
                invocation.reply.resolve_null();
                app.exit(code);
                return;
            }
            if (command != "restart") {
                invocation.reply.reject("Command plugin:process|" + command + " not found");
                return;
            }
            // The process starts again once the ending has run; the page's answer is null.
            if (auto restarted = app.restart(); !restarted.ok()) {
                invocation.reply.reject(restarted.error());
                return;
            }
            invocation.reply.resolve_null();
        }};
}

}  // namespace framework
