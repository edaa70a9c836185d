/*
 * Finds a command by exact name in a local table and otherwise passes the invocation to the
 * automation dispatcher, whose answer becomes the result. A matched handler replies by itself, so
 * true means the command was taken, even when its arguments were rejected.
 */
#include "lib/dispatch.h"

#include "lib/automation_commands.h"

namespace lib {

namespace {

void local_thumbnail_ping(framework::App&, framework::Invocation& invocation) {
    const auto& args = invocation.args();
    // The key and its type are checked before the value is read: `{"scanId": 7}` is rejected,
    // while "a1" answers "thumbnail ping:a1".
    if (!args.is_object() || !args.contains("scanId") || !args["scanId"].is_string()) {
        invocation.reply.reject(
            "invalid args `scanId` for command `local_thumbnail_ping`: command "
            "local_thumbnail_ping missing required key scanId");
        return;
    }
    invocation.reply.resolve("thumbnail ping:" + args["scanId"].get<std::string>());
}

struct CommandEntry {
    std::string_view name;
    void (*handler)(framework::App&, framework::Invocation&);
};

const CommandEntry COMMANDS[] = {
    {"local_thumbnail_ping", local_thumbnail_ping},
};

}  // namespace

bool dispatch_command(framework::App& app, framework::Invocation& invocation) {
    for (const auto& entry : COMMANDS) {
        if (entry.name == invocation.command) {
            entry.handler(app, invocation);
            return true;
        }
    }
    return dispatch_automation_command(app, invocation);
}

}  // namespace lib
