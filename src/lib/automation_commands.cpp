#include "lib/automation_commands.h"

#include <stdexcept>

#include "lib/commands.h"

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
        // Through the real blocking-pool wrapper, with work that throws.
        static constexpr CommandEntry THROWING{
            "__test_throw_on_pool", Runs::BlockingPool, "Test worker failed: ",
            [](framework::App&, const framework::Invocation&) -> util::Result<std::string> {
                throw std::runtime_error("thrown on purpose");
            }};
        run_command(app, invocation, THROWING);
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
