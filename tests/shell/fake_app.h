// An application without a display: windows are records with a visibility flag, and every call
// the shell makes is written to `calls` ("show main", "emit_to menubar desktop-menu-command").
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/app.h"

namespace shell_test {

// `options` keeps what the window was created with, while the other fields hold its current state.
// Showing or resizing a window later leaves `options` as it was.
struct FakeWindow {
    framework::WindowOptions options;
    bool visible = false;
    int x = 0, y = 0, width = 0, height = 0;
    bool skip_taskbar = false;
};

class FakeApp : public framework::App {
  public:
    // std::less<> lets a string_view be looked up without building a string. The sorted order also
    // fixes the order of window_labels().
    std::map<std::string, FakeWindow, std::less<>> windows;
    std::vector<std::string> calls;
    std::vector<std::string> args{"/usr/bin/tolvane"};
    // An entry stays in force until the test erases it. The keys are the names passed to fail()
    // and act(), such as "create" or "move", so one entry fails that call for every window.
    std::map<std::string, std::string, std::less<>> failing;  // call name -> error text
    // Holds a Result, so a test can put an error here and both monitor queries return it.
    util::Result<framework::Monitor> monitor = framework::Monitor{0, 0, 1280, 800, 1.0};
    int exit_code = -1;
    framework::CloseRequestHandler close_handler;
    std::vector<framework::MenuBar> menus;

    // Sets a window up without going through create_window, so `calls` stays empty. For a label
    // that exists, only the label and the visibility are written again.
    void add_window(const std::string& label, bool visible = false) {
        windows[label].options.label = label;
        windows[label].visible = visible;
    }

    void emit(std::string_view event, const nlohmann::json& payload) override {
        // dump() writes JSON, so a string payload is recorded with its quotes and a null payload
        // as "null".
        calls.push_back("emit " + std::string(event) + " " + payload.dump());
    }
    // Does not look the window up, so an event for an unknown label is recorded as well.
    void emit_to(std::string_view label, std::string_view event,
                 const nlohmann::json& payload) override {
        calls.push_back("emit_to " + std::string(label) + " " + std::string(event) + " " +
                        payload.dump());
    }
    // The payload is already JSON text and is recorded unchanged, in the same form as emit(), so
    // `calls` does not tell the two apart.
    void emit_json(std::string_view event, std::string payload_json) override {
        calls.push_back("emit " + std::string(event) + " " + payload_json);
    }
    void emit_json_to(std::string_view label, std::string_view event,
                      std::string payload_json) override {
        calls.push_back("emit_to " + std::string(label) + " " + std::string(event) + " " +
                        payload_json);
    }
    // Leaves no trace in `calls`.
    void dispatch_dom_event(std::string_view, const nlohmann::json&) override {}
    // Work runs on the calling thread before the call returns, here and in the two methods below.
    // Tests need no waiting, but whatever the caller does next comes after the work.
    void spawn_blocking(std::function<void()> work) override { work(); }
    void run_on_main_sync(const std::function<void()>& work) override { work(); }
    void run_on_main(std::function<void()> work) override { work(); }
    util::Result<std::filesystem::path> app_data_dir() const override {
        return std::filesystem::path("/nonexistent");
    }

    util::Status create_window(const framework::WindowOptions& options) override {
        // Checked before anything is recorded, so a failed creation leaves neither a call nor a
        // window.
        if (auto failure = fail("create"); !failure.ok()) return failure;
        calls.push_back("create " + options.label);
        // The values follow the field order of FakeWindow and must be kept in step with it. A
        // window that already has this label is replaced.
        windows[options.label] = FakeWindow{
            options, options.visible, 0, 0, options.width, options.height, options.skip_taskbar};
        return {};
    }
    bool has_window(std::string_view label) override { return windows.count(label) != 0; }
    util::Status show_window(std::string_view label) override {
        return act("show", label, [](FakeWindow& w) { w.visible = true; });
    }
    util::Status hide_window(std::string_view label) override {
        return act("hide", label, [](FakeWindow& w) { w.visible = false; });
    }
    // Only recorded: focusing a hidden window does not make it visible.
    util::Status focus_window(std::string_view label) override {
        return act("focus", label, [](FakeWindow&) {});
    }
    util::Status unminimize_window(std::string_view label) override {
        return act("unminimize", label, [](FakeWindow&) {});
    }
    // An unknown label counts as not visible, and the query is not recorded.
    bool is_window_visible(std::string_view label) override {
        auto found = windows.find(label);
        return found != windows.end() && found->second.visible;
    }
    util::Status set_window_position(std::string_view label, int x, int y) override {
        // The record says only "move" and the label; the coordinates have to be read from the
        // window.
        return act("move", label, [x, y](FakeWindow& w) {
            w.x = x;
            w.y = y;
        });
    }
    util::Status set_window_size(std::string_view label, int width, int height) override {
        return act("size", label, [width, height](FakeWindow& w) {
            w.width = width;
            w.height = height;
        });
    }
    // The label is ignored, so this answers even for a window that does not exist.
    util::Result<framework::Monitor> window_monitor(std::string_view) override { return monitor; }
    util::Result<framework::Monitor> primary_monitor() override { return monitor; }
    util::Status set_skip_taskbar(std::string_view label, bool skip) override {
        return act("skip_taskbar", label, [skip](FakeWindow& w) { w.skip_taskbar = skip; });
    }
    // Returns to the caller, so a test can go on to inspect exit_code.
    void exit(int code) override {
        calls.push_back("exit " + std::to_string(code));
        exit_code = code;
    }
    const std::vector<std::string>& arguments() const override { return args; }

    // An accepted menu is appended to `menus` and not written to `calls`. A failure set by the
    // test adds nothing.
    util::Status set_app_menu(const framework::MenuBar& menu) override {
        if (auto failure = fail("set_app_menu"); !failure.ok()) return failure;
        menus.push_back(menu);
        return {};
    }
    void set_theme_preference(framework::ThemePreference preference) override {
        // Indexed by the enum's value, so the names must stand in the enumerators' order and the
        // value must lie between 0 and 2.
        const char* names[] = {"desktop", "light", "dark"};
        calls.push_back(std::string("theme ") + names[static_cast<int>(preference)]);
    }
    std::vector<std::string> window_labels() override {
        std::vector<std::string> labels;
        for (const auto& [label, window] : windows) labels.push_back(label);
        return labels;
    }
    util::Status evaluate_script(std::string_view label, const std::string& script) override {
        // act() has already added "script <label>" when this runs, so back() is that entry and the
        // script is appended to it.
        return act("script", label, [&](FakeWindow&) { calls.back() += " " + script; });
    }
    void set_close_request_handler(framework::CloseRequestHandler handler) override {
        // Only stored; a test has to call close_handler itself to imitate a close request.
        close_handler = std::move(handler);
    }

  protected:
    // Reports no managed object, whatever type is asked for.
    void* managed(const std::type_info&) override { return nullptr; }

  private:
    // Returns an ok status when the test has set no error for this name.
    util::Status fail(const std::string& name) {
        auto found = failing.find(name);
        if (found == failing.end()) return {};
        return util::fail(found->second);
    }

    // Shared path of the calls that act on one window: the error set by the test, then the lookup,
    // then the record, then the change. A call that fails therefore leaves no record and no
    // change, and a set error wins over "window not found". `change` runs after the record is
    // added, which evaluate_script relies on.
    template <class F>
    util::Status act(const std::string& name, std::string_view label, F change) {
        if (auto failure = fail(name); !failure.ok()) return failure;
        auto found = windows.find(label);
        if (found == windows.end()) return util::fail("window not found: " + std::string(label));
        calls.push_back(name + " " + std::string(label));
        change(found->second);
        return {};
    }
};

}  // namespace shell_test
