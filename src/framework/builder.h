// Assembling and running the application: managed state, plug-ins, the setup hook, the
// menu-event, window-event and command handlers, then the GTK event loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "framework/app.h"
#include "framework/context.h"
#include "util/result.h"

namespace framework {

// A plug-in answers the commands "plugin:<name>|<command>" that a capability grants.
struct Plugin {
    std::string name;
    std::function<void(App&, const std::string& command, Invocation invocation)> handle;
    // Given the plug-in's entry of the configuration when the application is built.
    std::function<void(const nlohmann::ordered_json& settings)> configure = nullptr;
};

// A step of the application's ending, run off the GTK thread before the process ends: it stops
// work that must not be cut off, and returns by `deadline`, ready or not.
using EndingStep = std::function<void(App&, std::chrono::steady_clock::time_point deadline)>;

class AppBuilder {
  public:
    template <class T>
    AppBuilder& manage(std::shared_ptr<T> value) {
        state_[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(value));
        return *this;
    }
    AppBuilder& plugin(Plugin plugin) {
        plugins_.push_back(std::move(plugin));
        return *this;
    }
    AppBuilder& setup(std::function<util::Status(App&)> hook) {
        setup_ = std::move(hook);
        return *this;
    }
    AppBuilder& on_menu_event(MenuEventHandler handler) {
        menu_handler_ = std::move(handler);
        return *this;
    }
    AppBuilder& on_window_event(WindowEventHandler handler) {
        window_handler_ = std::move(handler);
        return *this;
    }
    AppBuilder& invoke_handler(CommandHandler handler) {
        command_handler_ = std::move(handler);
        return *this;
    }
    // A later launch asked this instance to come forward (GTK thread); its failure message goes
    // back to that launch.
    AppBuilder& on_activate(std::function<util::Status(App&)> handler) {
        activate_handler_ = std::move(handler);
        return *this;
    }
    // Steps run in the order given, at every exit and restart.
    AppBuilder& on_ending(EndingStep step) {
        ending_steps_.push_back(std::move(step));
        return *this;
    }

    // Builds the application from `context` and runs the event loop on this thread until the
    // application exits; answers the exit status, or the framework's description of why it
    // could not run.
    util::Result<int> run(Context context, std::vector<std::string> arguments);

  private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
    std::vector<Plugin> plugins_;
    std::function<util::Status(App&)> setup_;
    MenuEventHandler menu_handler_;
    WindowEventHandler window_handler_;
    CommandHandler command_handler_;
    std::function<util::Status(App&)> activate_handler_;
    std::vector<EndingStep> ending_steps_;
};

// Read once at start-up: after an update replaces the executable, /proc/self/exe still names
// the old file, so a restart must exec this path.
const std::string& executable_path_at_start();

}  // namespace framework
