#include "lib/run.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "framework/builder.h"
#include "framework/plugins.h"
#include "lib/context_thread.h"
#include "lib/dispatch.h"
#include "lib/generated_context.h"

namespace lib {

util::Status setup_application(framework::App& app) {
    auto shown = app.show_window("main");
    if (!shown.ok()) return shown;
    return {};
}

int run(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    framework::AppBuilder builder;
    builder.plugin(framework::process_plugin());
    builder.setup(setup_application);
    builder.invoke_handler(dispatch_command);

    bool panicked = false;
    auto context = build_context_on_thread(
        [] {
            return build_generated_context(framework::embedded_asset_table(),
                                           framework::embedded_script_hashes());
        },
        panicked);
    if (panicked) {
        std::fflush(nullptr);
        _exit(101);
    }
    if (!context.ok()) {
        std::cerr << context.error() << "\n";
        return 1;
    }
    builder.plugin(framework::updater_plugin(context->plugins["updater"]));
    auto status = builder.run(std::move(context.value()), std::move(arguments));
    if (!status.ok()) {
        std::cerr << "error while running Vorlan Scanner: " << status.error() << "\n";
        std::fflush(nullptr);
        _exit(1);
    }
    // Blocking tasks may still run; end without tearing down what they use.
    std::fflush(nullptr);
    _exit(status.value());
}

}  // namespace lib
