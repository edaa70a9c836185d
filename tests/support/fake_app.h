// A framework::App for tests: no display; work "on the main thread" runs in place, blocking
// work waits in a queue until the test runs it, and events are recorded.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "framework/app.h"

namespace testing_support {

// Windows are reduced to a label and a visible flag, and state objects are looked up by type.
// Apart from scripts, the records have no lock, so they must be used by one thread at a time.
class FakeApp : public framework::App {
  public:
    void emit(std::string_view event, const nlohmann::json& payload) override {
        events.emplace_back(std::string(event), payload);
    }
    void emit_to(std::string_view label, std::string_view event,
                 const nlohmann::json& payload) override {
        // The target goes into the name: label "main" and event "done" are recorded as
        // "main:done", which keeps targeted events apart from broadcast ones.
        events.emplace_back(std::string(label) + ":" + std::string(event), payload);
    }
    void emit_json(std::string_view event, std::string payload_json) override {
        // Parsing must come before the move below empties the text. Text that is not JSON throws
        // here, and neither list gets an entry.
        events.emplace_back(std::string(event), nlohmann::json::parse(payload_json));
        event_texts.emplace_back(std::string(event), std::move(payload_json));
    }
    void emit_json_to(std::string_view label, std::string_view event,
                      std::string payload_json) override {
        // Goes through emit_json so that both lists get the event under its "label:event" name.
        emit_json(std::string(label) + ":" + std::string(event), std::move(payload_json));
    }
    void dispatch_dom_event(std::string_view event, const nlohmann::json& detail) override {
        dom_events.emplace_back(std::string(event), detail);
    }
    void spawn_blocking(std::function<void()> work) override { pool.push_back(std::move(work)); }
    void run_on_main_sync(const std::function<void()>& work) override { work(); }
    // Finished before the call returns, so a test cannot observe work that is still pending on the
    // main thread.
    void run_on_main(std::function<void()> work) override { work(); }
    util::Result<std::filesystem::path> app_data_dir() const override { return data_dir; }
    util::Status create_window(const framework::WindowOptions& options) override {
        // Creating a label that exists is no error; it just sets the visibility again.
        windows[options.label] = options.visible;
        return {};
    }
    bool has_window(std::string_view label) override { return windows.count(std::string(label)); }
    util::Status show_window(std::string_view label) override {
        // Logged before the lookup, so a show that fails for want of a window still appears in
        // calls.
        calls.push_back("show " + std::string(label));
        return window_call(label, true);
    }
    util::Status hide_window(std::string_view label) override {
        calls.push_back("hide " + std::string(label));
        return window_call(label, false);
    }
    // Focus, unminimize, position, size and taskbar calls only check that the window exists; they
    // are not logged and their values are dropped.
    util::Status focus_window(std::string_view label) override { return window_call(label); }
    util::Status unminimize_window(std::string_view label) override { return window_call(label); }
    bool is_window_visible(std::string_view label) override {
        auto found = windows.find(std::string(label));
        // Uses find because operator[] would add the unknown label as a window.
        return found != windows.end() && found->second;
    }
    util::Status set_window_position(std::string_view label, int, int) override {
        return window_call(label);
    }
    util::Status set_window_size(std::string_view label, int, int) override {
        return window_call(label);
    }
    // Both monitor queries give the same settable monitor, whatever the label, and succeed even
    // for an unknown window.
    util::Result<framework::Monitor> window_monitor(std::string_view) override { return monitor; }
    util::Result<framework::Monitor> primary_monitor() override { return monitor; }
    util::Status set_skip_taskbar(std::string_view label, bool) override {
        return window_call(label);
    }
    // Only notes the code, so the test goes on; -1 means that no exit was asked for.
    void exit(int code) override { exit_code = code; }
    util::Status evaluate_script(std::string_view label, const std::string& script) override {
        std::lock_guard lock(scripts_mutex);
        scripts.emplace_back(std::string(label), script);
        return {};
    }
    const std::vector<std::string>& arguments() const override { return args; }

    template <class T>
    void manage(T& value) {
        // Keeps a bare address under the exact type T. The value must outlive its use through this
        // app, and a second value of the same type replaces the first.
        state_[std::type_index(typeid(T))] = &value;
    }

    // Runs the oldest waiting blocking work; false when there is none.
    bool run_next() {
        if (pool.empty()) return false;
        // Taken out of the queue before it runs, so work may itself queue more or call run_next.
        auto work = std::move(pool.front());
        pool.pop_front();
        work();
        return true;
    }
    void run_all() {
        // Also runs what the work adds on the way, so work that keeps queuing itself would not let
        // this end.
        while (run_next()) {
        }
    }

    std::deque<std::function<void()>> pool;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::vector<std::pair<std::string, std::string>> event_texts;  // as sent, from emit_json
    std::vector<std::pair<std::string, nlohmann::json>> dom_events;
    std::vector<std::string> calls;
    std::mutex scripts_mutex;  // evaluate_script may be called from any thread
    std::vector<std::pair<std::string, std::string>> scripts;  // (window, script)
    std::map<std::string, bool> windows;                       // label -> visible
    std::vector<std::string> args;
    std::filesystem::path data_dir = "/nonexistent";
    framework::Monitor monitor{0, 0, 1920, 1080, 1.0};
    int exit_code = -1;

  protected:
    void* managed(const std::type_info& type) override {
        auto found = state_.find(std::type_index(type));
        // Null tells the caller that no object of this type was registered.
        return found == state_.end() ? nullptr : found->second;
    }

  private:
    // Without a value for visible this is just an existence check; with one it also sets the flag.
    // A missing window fails in both cases.
    util::Status window_call(std::string_view label, std::optional<bool> visible = {}) {
        auto found = windows.find(std::string(label));
        if (found == windows.end()) return util::fail("window not found: " + std::string(label));
        if (visible) found->second = *visible;
        return {};
    }
    std::map<std::type_index, void*> state_;
};

// An invocation whose answer lands in `answer`.
struct Answer {
    // Tells a rejection from no reply yet, since ok is false in both.
    bool answered = false;
    bool ok = false;
    std::string json;  // the body, or the rejection as a JSON string
    // Throws while json is still empty, so check answered first.
    nlohmann::json value() const { return nlohmann::json::parse(json); }
};

inline framework::Invocation make_invocation(std::string command, std::string args_text,
                                             Answer& answer, std::string window = "main") {
    framework::Invocation invocation;
    invocation.command = std::move(command);
    invocation.args_text = std::move(args_text);
    invocation.window = std::move(window);
    // Holds a reference to answer, which must therefore live until the reply has been made, even
    // when that happens in queued work.
    invocation.reply = framework::Reply([&answer](bool ok, std::string json) {
        answer.answered = true;
        answer.ok = ok;
        answer.json = std::move(json);
    });
    return invocation;
}

}  // namespace testing_support
