#include "lib/automation_commands.h"

#include <stdexcept>

namespace lib {

bool dispatch_automation_command(framework::App& app, framework::Invocation& invocation) {
#if TOLVANE_AUTOMATION
    const auto& args = invocation.args();
    auto text = [&](const char* key) {
        return args.is_object() && args.contains(key) && args[key].is_string()
                   ? args[key].get<std::string>()
                   : std::string();
    };
    if (invocation.command == "__test_emit_from_worker") {
        std::string event = text("event");
        nlohmann::json payload =
            args.is_object() ? args.value("payload", nlohmann::json()) : nullptr;
        if (args.is_object() && args.value("invalidUtf8", false) && payload.is_string()) {
            payload = payload.get<std::string>() + "\xff";
        }
        app.spawn_blocking([&app, event, payload, reply = std::move(invocation.reply)]() mutable {
            app.emit(event, payload);
            reply.resolve_null();
        });
        return true;
    }
    if (invocation.command == "__test_throw_on_pool") {
        app.spawn_blocking([reply = std::move(invocation.reply)]() mutable {
            try {
                throw std::runtime_error("thrown on purpose");
            } catch (const std::exception& error) {
                reply.reject(std::string("Test worker failed: ") + error.what());
            }
        });
        return true;
    }
    if (invocation.command == "__test_create_window") {
        framework::WindowOptions options;
        options.label = text("label");
        options.url = text("url");
        options.title = options.label;
        auto created = app.create_window(options);
        if (created.ok()) {
            invocation.reply.resolve_null();
        } else {
            invocation.reply.reject(created.error());
        }
        return true;
    }
#else
    (void)app;
    (void)invocation;
#endif
    return false;
}

}  // namespace lib
