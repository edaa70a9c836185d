// The desktop framework layer: one application over GTK 3 + WebKitGTK with web-view windows by
// label, the bridge to the page, events, a blocking pool and managed paths. Only this folder and
// src/platform/ know GTK, WebKit or GIO; subsystems call it through the plain types below.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/menu.h"
#include "util/result.h"

namespace framework {

class App;

// Hands the next piece of a reply's JSON text over; false once nobody reads it any more (the
// writer stops).
using ReplyPut = std::function<bool(std::string_view piece)>;
// Writes a reply's JSON text, in order, through `put`.
using ReplyWriter = std::function<void(const ReplyPut& put)>;

// The answer channel of one invocation. Answered once, from any thread: later answers are
// ignored. Copies share the channel; when the last one goes unanswered the invocation is
// rejected with "Command was dropped without an answer.".
class Reply {
  public:
    Reply() = default;
    explicit Reply(std::function<void(bool ok, std::string json)> send,
                   std::function<void(const ReplyWriter& write)> send_written = {});

    // `json` is the serialized body.
    void resolve_json(std::string json);
    void resolve(const nlohmann::json& value);
    void resolve_null() { resolve_json("null"); }
    // The value's JSON text written in pieces by `write`, on the calling thread: a transport that
    // can streams it to the page while it is written; the others join the pieces first.
    void resolve_written(const ReplyWriter& write);
    // Rejections are JSON strings: the interface receives the text as the reason.
    void reject(std::string_view message);

  private:
    struct Channel;
    std::shared_ptr<Channel> channel_;
};

// A large argument's text arriving in pieces, read by one reader while it arrives. At most a few
// pieces wait: the sender waits for the reader beyond that.
class ArgumentStream {
  public:
    explicit ArgumentStream(std::size_t expected_size) : expected_size_(expected_size) {}

    // The sender's side. push waits while the reader is behind; false once the reader has gone
    // or the stream has failed (the piece is dropped).
    bool push(std::string piece);
    void finish();
    void fail(std::string message);

    // The reader's side: the next piece, false at the end or on failure (see error()).
    bool next(std::string& piece);
    // Later pieces are dropped and their sender never waits.
    void close_reader();
    std::optional<std::string> error() const;
    std::size_t expected_size() const { return expected_size_; }

  private:
    static constexpr std::size_t WAITING_PIECES = 4;
    const std::size_t expected_size_;
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    std::deque<std::string> pieces_;
    bool finished_ = false;
    bool reader_gone_ = false;
    std::optional<std::string> error_;
};

struct Invocation {
    std::string command;
    // The argument object as the page sent it; readers that must refuse a repeated key, or
    // stream a large value, read this text.
    std::string args_text;
    std::string window;  // label of the calling web view
    Reply reply;
    // A large argument still arriving, in place of args_text; readers that stream read it as
    // it comes, others call gather_args() first.
    std::shared_ptr<ArgumentStream> args_stream;

    // Waits for args_stream whole and moves it into args_text; fails with the stream's error.
    util::Status gather_args();

    // The arguments parsed into a key-sorted object (nlohmann::json, a repeated key keeps the
    // later value), parsed on first use: a million-entry scan is never parsed into a DOM.
    // Text that is not JSON gives a discarded value.
    const nlohmann::json& args() const;

  private:
    mutable std::optional<nlohmann::json> parsed_;
};

// Own commands are handed to this one function, on the command thread, one at a time. It
// answers false for a name it does not know, without touching the invocation; the framework
// then rejects it as not found.
using CommandHandler = std::function<bool(App&, Invocation&)>;

std::string command_not_found_message(std::string_view command);
using MenuEventHandler = std::function<void(App&, const std::string& item_id)>;

enum class WindowEventKind { FocusLost, FocusGained, CloseRequested, Destroyed };
using WindowEventHandler =
    std::function<void(App&, const std::string& label, WindowEventKind kind)>;

using CloseRequestHandler = std::function<bool(App&, const std::string& label)>;

// The appearance of a window's own chrome (menu bar, decorations) until the interface names a
// theme: it never changes the desktop's preference that the web views read as
// prefers-color-scheme.
enum class WindowTheme { Desktop, Dark };

// The theme the user chose, for every window, dialog and web view: Desktop follows the desktop's
// own light or dark preference.
enum class ThemePreference { Desktop, Light, Dark };

struct WindowOptions {
    std::string label;
    std::string url;  // relative to the application's scheme, e.g. "index.html?mode=menubar"
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool visible = true;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focus = true;
    WindowTheme theme = WindowTheme::Desktop;
    // A window's label: this one stays over it and opens centred on it while it is shown.
    std::string transient_for;
};

struct Monitor {
    int x = 0, y = 0, width = 0, height = 0;  // physical pixels
    double scale_factor = 1.0;
};

// The static configuration the application is built from.
struct Context;

class App {
  public:
    virtual ~App() = default;

    // Events: evaluated in every web view (or one) through the bridge; safe from any thread.
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
    virtual void emit_to(std::string_view label, std::string_view event,
                         const nlohmann::json& payload) = 0;
    // The same for a payload already written as JSON text by its record's own writer: it goes
    // to the page as written, so the record keeps its key order (a parsed value would sort it).
    virtual void emit_json(std::string_view event, std::string payload_json) = 0;
    virtual void emit_json_to(std::string_view label, std::string_view event,
                              std::string payload_json) = 0;
    // Dispatches a DOM CustomEvent named `event` with `detail` in every web view.
    virtual void dispatch_dom_event(std::string_view event, const nlohmann::json& detail) = 0;

    // Work for the blocking pool; returns at once. The task must not throw past its end:
    // exceptions are caught and written to standard error.
    virtual void spawn_blocking(std::function<void()> work) = 0;
    // Runs `work` on the GTK thread and waits for it (runs in place when already there).
    virtual void run_on_main_sync(const std::function<void()>& work) = 0;
    virtual void run_on_main(std::function<void()> work) = 0;

    // The app data folder, from the bundle identifier ($XDG_DATA_HOME/<identifier>).
    virtual util::Result<std::filesystem::path> app_data_dir() const = 0;

    // Windows by label; GTK thread work is marshalled inside.
    virtual util::Status create_window(const WindowOptions& options) = 0;
    virtual bool has_window(std::string_view label) = 0;
    virtual util::Status show_window(std::string_view label) = 0;
    virtual util::Status hide_window(std::string_view label) = 0;
    virtual util::Status focus_window(std::string_view label) = 0;
    virtual util::Status unminimize_window(std::string_view label) = 0;
    virtual bool is_window_visible(std::string_view label) = 0;
    virtual util::Status set_window_position(std::string_view label, int x, int y) = 0;
    virtual util::Status set_window_size(std::string_view label, int width, int height) = 0;
    virtual util::Result<Monitor> window_monitor(std::string_view label) = 0;
    virtual util::Result<Monitor> primary_monitor() = 0;
    virtual util::Status set_skip_taskbar(std::string_view label, bool skip) = 0;

    // Ends the application, from any thread: the ending steps, then the windows and the web
    // context, until the web views' storage is written (within a bound); run() then returns
    // `code`. Only the first request counts.
    virtual void exit(int code) = 0;
    // The same ending, then the executable starts again in place of this process with the
    // same arguments. Fails, and nothing ends, when the executable cannot be started.
    virtual util::Status restart() { return util::fail("restart is not supported"); }

    virtual const std::vector<std::string>& arguments() const = 0;

    // Managed state, registered on the builder by type.
    template <class T>
    T& state() {
        return *static_cast<T*>(managed(typeid(T)));
    }

    // --- desktop shell: menu bar, window list, one web view's script, closing -----------------
    // Installs `menu` as the menu bar of the window "main", replacing the one installed before;
    // own items report their id to the menu-event handler.
    virtual util::Status set_app_menu(const MenuBar& menu) {
        (void)menu;
        return util::fail("menus are not supported");
    }
    // Sets GTK's dark preference for the whole application (windows, menus, the About box and
    // the pages' prefers-color-scheme) and drops each window's own start-up chrome.
    virtual void set_theme_preference(ThemePreference preference) { (void)preference; }
    // GTK's dark preference as the application's widgets read it now.
    virtual bool prefers_dark_theme() { return false; }
    // Labels of the windows that hold a web view, in no particular order.
    virtual std::vector<std::string> window_labels() { return {}; }
    // Evaluates `script` in the web view of one window; the script's own outcome is not awaited.
    virtual util::Status evaluate_script(std::string_view label, const std::string& script) {
        (void)label;
        (void)script;
        return util::fail("scripts are not supported");
    }
    // Asked on the GTK thread when the user closes a window; answering true keeps the window
    // (the handler hides it or ends the application), false lets it be destroyed.
    virtual void set_close_request_handler(CloseRequestHandler handler) { (void)handler; }
    // Replies held for their pages to read, and those still being written to them (the bridge's
    // large-payload transport): a held reply's page gets its id while its writer still writes.
    struct HeldReplyCount {
        std::size_t held = 0;
        std::size_t writing = 0;
    };
    virtual HeldReplyCount held_reply_count() { return {}; }

  protected:
    virtual void* managed(const std::type_info& type) = 0;
};

}  // namespace framework
