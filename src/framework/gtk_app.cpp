// Windows and the GTK loop of the application over GTK 3 and WebKitGTK (see gtk_app.h).
#include "framework/gtk_app.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <iostream>

#include "framework/bridge_script.h"
#include "framework/gtk_menu.h"
#include "framework/scale.h"
#include "framework/single_instance.h"
#include "framework/window_appearance.h"

namespace framework {

namespace {

// GLib allocates the string and the caller owns it, so it is copied into a std::string before
// g_free. The result becomes token_, which new_web_view hands to the bridge script.
std::string random_token() {
    gchar* uuid = g_uuid_string_random();
    std::string token(uuid);
    g_free(uuid);
    return token;
}

std::string json_text(const nlohmann::json& value) {
    // ASCII-only output: U+2028 and friends are escaped, invalid UTF-8 is replaced.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Carries a std::function through GLib's single gpointer. run_on_main allocates it and
// run_main_call deletes it.
struct MainCall {
    std::function<void()> work;
};

// Runs once: G_SOURCE_REMOVE takes the source off the loop, so the call is deleted exactly once.
// The work must not throw, since GLib's C code is the caller here.
gboolean run_main_call(gpointer data) {
    auto* call = static_cast<MainCall*>(data);
    call->work();
    delete call;
    return G_SOURCE_REMOVE;
}

}  // namespace

// csp_ is computed from the member context_, because the parameter of that value has already been
// moved from. Members are initialised in the order the class declares them, so context_ has to
// stay declared before csp_.
GtkApp::GtkApp(Context context, std::vector<std::string> arguments,
               std::unordered_map<std::type_index, std::shared_ptr<void>> state,
               std::vector<Plugin> plugins, std::function<util::Status(App&)> setup,
               MenuEventHandler menu_handler, WindowEventHandler window_handler,
               CommandHandler command_handler, std::function<util::Status(App&)> activate_handler,
               std::vector<EndingStep> ending_steps)
    : context_(std::move(context)),
      arguments_(std::move(arguments)),
      state_(std::move(state)),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      menu_handler_(std::move(menu_handler)),
      window_handler_(std::move(window_handler)),
      command_handler_(std::move(command_handler)),
      activate_handler_(std::move(activate_handler)),
      token_(random_token()),
      csp_(content_security_policy(context_)),
      ending_steps_(std::move(ending_steps)) {
    // Whichever thread constructs the object counts as the GTK thread from here on: run_on_main
    // and run_on_main_sync compare against this id. run() must therefore be called on the same
    // thread.
    main_thread_ = std::this_thread::get_id();
#if TOLVANE_AUTOMATION
    // The flag has to match a whole argument. It is read later by create_web_context and
    // new_web_view, so it must be settled before run().
    automation_ =
        std::find(arguments_.begin(), arguments_.end(), "--automation") != arguments_.end();
#endif
}

// The order matters: the instance is claimed before GTK opens the display, the web context exists
// before the first window, and setup waits for the loop. An error returned here means the loop
// never started; otherwise the result comes from after_loop.
util::Result<int> GtkApp::run() {
    g_set_prgname("tolvane");
    g_set_application_name(context_.product_name.c_str());
    // A false answer ends this launch with the code it filled in: 0 when a running instance was
    // brought forward, 1 when that instance could not be asked.
    if (int code = 0; !claim_single_instance(code)) return code;
    if (!gtk_init_check(nullptr, nullptr)) {
        return util::fail("could not open a display (is DISPLAY set?)");
    }
    // A plug-in without a section of its own gets a null JSON value and must cope with it.
    // context_.plugins itself has to be a JSON object, since value() throws on other types.
    for (auto& plugin : plugins_) {
        if (plugin.configure) {
            plugin.configure(context_.plugins.value(plugin.name, nlohmann::ordered_json()));
        }
    }
    set_default_window_icon(context_.window_icon_png);
    create_web_context();
    // Started before the first page loads, so early commands find a consumer. command_loop has no
    // way out and the thread is not joined; that works because the application object is never
    // destroyed, and destroying a joinable std::thread would terminate the process.
    command_thread_ = std::thread([this] { command_loop(); });

    // This is already the GTK thread, so create_window works inline although the loop is not
    // turning yet. The first failure abandons the start.
    for (const auto& options : context_.windows) {
        auto created = create_window(options);
        if (!created.ok()) return util::fail("could not create window: " + created.error());
    }
    // Queued rather than called, so that setup runs inside gtk_main: run_setup answers a failure
    // with gtk_main_quit, which needs a running loop to stop.
    g_idle_add(
        [](gpointer data) -> gboolean {
            static_cast<GtkApp*>(data)->run_setup();
            return G_SOURCE_REMOVE;
        },
        this);
    // Returns once finish_ending or a failed setup calls gtk_main_quit. after_loop then gives the
    // exit code, or replaces the process when a restart was asked for.
    gtk_main();
    return after_loop();
}

// The payload is turned into text on the calling thread, so the caller may change or drop it as
// soon as this returns.
void GtkApp::emit(std::string_view event, const nlohmann::json& payload) {
    emit_json(event, json_text(payload));
}

void GtkApp::emit_to(std::string_view label, std::string_view event,
                     const nlohmann::json& payload) {
    emit_json_to(label, event, json_text(payload));
}

void GtkApp::emit_json(std::string_view event, std::string payload_json) {
    // Only JSON reaches the script: text that is not JSON is dropped, never pasted.
    if (!nlohmann::json::accept(payload_json)) return;
    // The event name goes through json_text as well, so a quote inside it cannot end the script's
    // string: a"b is written "a\"b".
    std::string script = event_script(json_text(std::string(event)), payload_json);
    // The script moves into the closure because the caller may be gone by the time it runs. The
    // windows are walked at that later moment, so one opened in between gets the event and one
    // closed in between does not.
    run_on_main([this, script = std::move(script)] {
        for (auto& [label, record] : windows_) evaluate(*record, script);
    });
}

void GtkApp::emit_json_to(std::string_view label, std::string_view event,
                          std::string payload_json) {
    if (!nlohmann::json::accept(payload_json)) return;
    std::string script = event_script(json_text(std::string(event)), payload_json);
    // The label is copied since the string_view may point at memory that is gone when the closure
    // runs. If the window has closed by then, the event is dropped silently.
    run_on_main([this, label = std::string(label), script = std::move(script)] {
        if (auto* record = find(label)) evaluate(*record, script);
    });
}

// Both parts are serialised here, so the accept() check that emit_json makes on ready-made text is
// not needed.
void GtkApp::dispatch_dom_event(std::string_view event, const nlohmann::json& detail) {
    std::string script = dom_event_script(json_text(std::string(event)), json_text(detail));
    run_on_main([this, script = std::move(script)] {
        for (auto& [label, record] : windows_) evaluate(*record, script);
    });
}

// At the ending, the pool is waited for no longer than ending_deadline_, two seconds after the
// ending was asked for. Longer work has to be stopped by an ending step.
void GtkApp::spawn_blocking(std::function<void()> work) {
    pool_.spawn(std::move(work));
}

// Runs the work on the GTK thread and returns when it is done. On that thread it runs inline,
// because waiting there for a queued call would block the loop that has to run it. Elsewhere the
// caller sleeps until the loop gets to it, so it must not hold a lock that work on the GTK thread
// needs.
void GtkApp::run_on_main_sync(const std::function<void()>& work) {
    if (std::this_thread::get_id() == main_thread_) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference is sound because wait() keeps this stack frame alive until set_value.
    // The work must return normally, or the promise is never fulfilled.
    run_on_main([&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

// On the GTK thread the work has finished when this returns; from another thread it has only been
// queued. Callers that need a result use run_on_main_sync.
void GtkApp::run_on_main(std::function<void()> work) {
    if (std::this_thread::get_id() == main_thread_) {
        work();
        return;
    }
    // Always queued: g_main_context_invoke would run it right here whenever the loop does
    // not hold the context (before it starts, after it ends).
    g_idle_add_full(G_PRIORITY_DEFAULT, run_main_call, new MainCall{std::move(work)}, nullptr);
}

// Only builds the path; the folder is not created. With base /home/a/.local/share and identifier
// org.example.app the result is /home/a/.local/share/org.example.app.
util::Result<std::filesystem::path> GtkApp::app_data_dir() const {
    const char* base = g_get_user_data_dir();
    if (base == nullptr || *base == '\0') {
        return util::fail("no user data folder is known (set XDG_DATA_HOME or HOME)");
    }
    return std::filesystem::path(base) / context_.identifier;
}

util::Status GtkApp::create_window(const WindowOptions& options) {
    util::Status status;
    run_on_main_sync([&] { status = create_window_on_main(options); });
    return status;
}

// Off the GTK thread the answer is a snapshot: the window may open or close before the caller acts
// on it. Operations that go through with_window look the label up again.
bool GtkApp::has_window(std::string_view label) {
    bool found = false;
    run_on_main_sync([&] { found = find(label) != nullptr; });
    return found;
}

util::Status GtkApp::show_window(std::string_view label) {
    return with_window(label, [](WindowRecord& record) {
        gtk_widget_show_all(record.window);
        gtk_window_present(GTK_WINDOW(record.window));
    });
}

// The record stays in windows_, so a hidden window still receives events and scripts and its label
// stays taken.
util::Status GtkApp::hide_window(std::string_view label) {
    return with_window(label, [](WindowRecord& record) { gtk_widget_hide(record.window); });
}

util::Status GtkApp::focus_window(std::string_view label) {
    return with_window(label, [](WindowRecord& record) {
        gtk_window_present(GTK_WINDOW(record.window));
        // Presenting the window does not choose a widget inside it, so the web view takes the
        // focus itself and keys reach the page.
        gtk_widget_grab_focus(GTK_WIDGET(record.view));
    });
}

util::Status GtkApp::unminimize_window(std::string_view label) {
    return with_window(
        label, [](WindowRecord& record) { gtk_window_deiconify(GTK_WINDOW(record.window)); });
}

// An unknown label reads as not visible. The value is the widget's own flag, so a minimised window
// still counts as visible.
bool GtkApp::is_window_visible(std::string_view label) {
    bool visible = false;
    run_on_main_sync([&] {
        if (auto* record = find(label)) visible = gtk_widget_get_visible(record->window);
    });
    return visible;
}

// Takes physical pixels, the unit Monitor reports, while GTK moves windows in logical ones. The
// scale is read on each call because it changes when the window goes to another monitor.
util::Status GtkApp::set_window_position(std::string_view label, int x, int y) {
    return with_window(label, [x, y](WindowRecord& record) {
        int scale = gtk_widget_get_scale_factor(record.window);
        gtk_window_move(GTK_WINDOW(record.window), logical_from_physical(x, scale),
                        logical_from_physical(y, scale));
    });
}

util::Status GtkApp::set_window_size(std::string_view label, int width, int height) {
    return with_window(label, [width, height](WindowRecord& record) {
        int scale = gtk_widget_get_scale_factor(record.window);
        // gtk_window_resize requires sizes above zero, so 0, or a small size that scales down to
        // 0, becomes 1.
        gtk_window_resize(GTK_WINDOW(record.window),
                          std::max(1, logical_from_physical(width, scale)),
                          std::max(1, logical_from_physical(height, scale)));
    });
}

util::Result<Monitor> GtkApp::window_monitor(std::string_view label) {
    // Starts out as the failure, so the early return below reports a missing window without
    // setting anything.
    util::Result<Monitor> result = util::fail("window not found: " + std::string(label));
    run_on_main_sync([&] {
        auto* record = find(label);
        if (record == nullptr) return;
        GdkDisplay* display = gtk_widget_get_display(record->window);
        GdkWindow* gdk_window = gtk_widget_get_window(record->window);
        // A window not yet realised has no GdkWindow, so the primary monitor stands in. Some
        // displays name no primary, and then the first monitor is taken; with none at all
        // monitor_of turns the null into "no monitor".
        GdkMonitor* monitor = gdk_window != nullptr
                                  ? gdk_display_get_monitor_at_window(display, gdk_window)
                                  : gdk_display_get_primary_monitor(display);
        if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
        result = monitor_of(monitor);
    });
    return result;
}

util::Result<Monitor> GtkApp::primary_monitor() {
    util::Result<Monitor> result = util::fail("no monitor");
    run_on_main_sync([&] {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return;
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
        result = monitor_of(monitor);
    });
    return result;
}

util::Status GtkApp::set_skip_taskbar(std::string_view label, bool skip) {
    return with_window(label, [skip](WindowRecord& record) {
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(record.window), skip);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(record.window), skip);
    });
}

const std::vector<std::string>& GtkApp::arguments() const {
    return arguments_;
}

// The bar goes into the window labelled "main" and nowhere else. Two results are kept apart:
// whether that window was found, and whether the installation worked.
util::Status GtkApp::set_app_menu(const MenuBar& menu) {
    auto actions = std::make_shared<MenuActions>();
    actions->app_name = context_.product_name;
    actions->chosen = [this](const std::string& id) {
        if (menu_handler_) menu_handler_(*this, id);
    };
    // exit() only queues the ending, so the window holding this menu is not destroyed while the
    // menu's own handler is still running.
    actions->quit = [this] { exit(0); };
    util::Status installed;
    auto found = with_window("main", [&](WindowRecord& record) {
        installed = install_gtk_menu_bar(GTK_WINDOW(record.window), record.view, menu, actions);
        // The theme was first applied when the window was created, before this bar existed, so it
        // is applied again with the bar in place.
        apply_window_theme(record.window, record.theme);
    });
    return found.ok() ? installed : found;
}

// Works in three steps: windows with a fixed theme give it up, the preference is set for the
// application, and then the windows follow it. The second loop stays separate so that no window
// follows before the preference is in force.
void GtkApp::set_theme_preference(ThemePreference preference) {
    run_on_main_sync([&] {
        for (auto& [label, record] : windows_) {
            if (record->theme == WindowTheme::Desktop) continue;
            clear_window_theme(record->window);
            // Recorded as well as cleared, because set_app_menu applies record.theme again and
            // would otherwise bring the old theme back.
            record->theme = WindowTheme::Desktop;
        }
        apply_theme_preference(preference);
        for (auto& [label, record] : windows_) follow_theme_preference(record->window);
    });
}

bool GtkApp::prefers_dark_theme() {
    bool dark = false;
    run_on_main_sync([&] { dark = application_prefers_dark(); });
    return dark;
}

std::vector<std::string> GtkApp::window_labels() {
    std::vector<std::string> labels;
    run_on_main_sync([&] {
        for (auto& [label, record] : windows_) labels.push_back(label);
    });
    return labels;
}

// Success means the window existed and the script was handed to WebKit, not that the script ran
// without error.
util::Status GtkApp::evaluate_script(std::string_view label, const std::string& script) {
    return with_window(label, [&](WindowRecord& record) { evaluate(record, script); });
}

void GtkApp::set_close_request_handler(CloseRequestHandler handler) {
    // Stored on the GTK thread, where on_delete reads it, so the handler needs no lock.
    run_on_main_sync([&] { close_handler_ = std::move(handler); });
}

// The lookup is by exact type: state registered as a derived class is not found under its base.
// Asking for an unregistered type ends the process. The returned pointer stays owned by state_.
void* GtkApp::managed(const std::type_info& type) {
    auto found = state_.find(std::type_index(type));
    if (found == state_.end()) {
        std::cerr << "no managed state of type " << type.name() << "\n";
        std::abort();
    }
    return found->second.get();
}

// GDK gives geometry in logical pixels and this converts it to physical ones. A 1920x1080 area at
// x 1920 with scale 2 becomes 3840x2160 at x 3840.
util::Result<Monitor> GtkApp::monitor_of(GdkMonitor* monitor) {
    if (monitor == nullptr) return util::fail("no monitor");
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    Monitor out;
    out.x = area.x * scale;
    out.y = area.y * scale;
    out.width = area.width * scale;
    out.height = area.height * scale;
    out.scale_factor = scale;
    return out;
}

// To be called on the GTK thread, where windows_ is changed. The pointer is borrowed, and goes
// stale after the window is destroyed, so it should not be kept across turns of the loop.
WindowRecord* GtkApp::find(std::string_view label) {
    auto found = windows_.find(std::string(label));
    return found == windows_.end() ? nullptr : found->second.get();
}

// Fails when the label is unknown, and then the work is not run. The work returns nothing, so a
// caller whose work can fail keeps its own status, as set_app_menu does.
util::Status GtkApp::with_window(std::string_view label,
                                 const std::function<void(WindowRecord&)>& work) {
    util::Status status;
    run_on_main_sync([&] {
        auto* record = find(label);
        if (record == nullptr) {
            status = util::fail("window not found: " + std::string(label));
            return;
        }
        work(*record);
    });
    return status;
}

void GtkApp::create_web_context() {
    web_context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web_context_, "tolvane", on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "tolvane");
    if (automation_) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started),
                         this);
    }
}

WebKitWebView* GtkApp::new_web_view(WindowRecord& record) {
    // The message handler and the bridge script are in place before the view exists, so the first
    // page already finds both.
    record.content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(
        record.content, std::string(MESSAGE_HANDLER).c_str(), nullptr);
    // The detail after "::" must equal the name registered above, or the messages never reach
    // on_script_message.
    std::string signal = "script-message-with-reply-received::" + std::string(MESSAGE_HANDLER);
    g_signal_connect(record.content, signal.c_str(), G_CALLBACK(on_script_message), &record);
    // Built with token_ and injected into the top frame alone, at document start: it runs ahead of
    // the page's own scripts, and embedded frames do not get it.
    std::string source = bridge_script(token_, automation_);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(record.content, script);
    webkit_user_script_unref(script);
    // These properties can be set only at construction, hence g_object_new. The new view has a
    // floating reference, which the window takes over in gtk_container_add.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", record.content,
        "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    // The view now holds its own reference, so record.content is borrowed and lives as long as the
    // view does.
    g_object_unref(record.content);
    if (automation_) {
        // The tests read the page's console warnings from the application's output.
        webkit_settings_set_enable_write_console_messages_to_stdout(
            webkit_web_view_get_settings(view), TRUE);
    }
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), &record);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &record);
    return view;
}

// Must run on the GTK thread. Each failure returns before a widget is made, so a refused window
// leaves nothing to undo.
util::Status GtkApp::create_window_on_main(const WindowOptions& options) {
    // The context is null before run() creates it and again after close_web_views. Checking
    // ending_ also keeps new windows out while the ending is settling the existing ones.
    if (ending_ || web_context_ == nullptr) return util::fail("the application is quitting");
    if (find(options.label) != nullptr) {
        return util::fail("a window with the label " + options.label + " already exists");
    }
    // On the heap because the signal handlers keep its address as user data. Moving the unique_ptr
    // into windows_ later does not move the record itself.
    auto owned = std::make_unique<WindowRecord>();
    WindowRecord& record = *owned;
    record.app = this;
    record.label = options.label;
    record.theme = options.theme;
    record.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(record.window);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, options.width, options.height);
    // Zero means no minimum. With one side given, say 400 by 0, the other stays unconstrained.
    if (options.min_width > 0 || options.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = options.min_width;
        hints.min_height = options.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, options.resizable);
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_keep_above(window, options.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
    gtk_window_set_accept_focus(window, options.focus);
    // A parent label that matches no open window is not an error; the window is then placed like
    // one without a parent.
    if (auto* parent = options.transient_for.empty() ? nullptr : find(options.transient_for)) {
        gtk_window_set_transient_for(window, GTK_WINDOW(parent->window));
        // GTK falls back to the window manager's placement while the parent is not mapped.
        gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    }
    if (options.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(record.window);
        // The visual has to be chosen before the window is realised. Without an alpha-capable one
        // this is null and the window keeps its default visual.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(record.window, visual);
        }
        gtk_widget_set_app_paintable(record.window, TRUE);
    }
    record.view = new_web_view(record);
    if (options.transparent) {
        // The web view paints a background of its own, which would cover the transparent window
        // behind it.
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(record.view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record.view));
    apply_window_theme(record.window, options.theme);
    g_signal_connect(record.window, "focus-out-event", G_CALLBACK(on_focus_out), &record);
    g_signal_connect(record.window, "focus-in-event", G_CALLBACK(on_focus_in), &record);
    g_signal_connect(record.window, "delete-event", G_CALLBACK(on_delete), &record);
    g_signal_connect(record.window, "destroy", G_CALLBACK(on_destroy), &record);
    // Shows the view inside its still hidden window, so a later show of the window alone is enough
    // to reveal the page.
    gtk_widget_show(GTK_WIDGET(record.view));

    std::string uri = std::string(APP_ORIGIN) + "/" + options.url;
    webkit_web_view_load_uri(record.view, uri.c_str());
    // The record reference stays valid after the move, since only ownership passes to the map.
    windows_.emplace(options.label, std::move(owned));
    if (options.visible) gtk_widget_show_all(record.window);
    return {};
}

void GtkApp::evaluate(WindowRecord& record, const std::string& script) {
    // The length is passed explicitly, so the text need not be measured. With no callback given, a
    // script's result or exception goes unreported.
    webkit_web_view_evaluate_javascript(record.view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void GtkApp::window_event(WindowRecord& record, WindowEventKind kind) {
    if (window_handler_) window_handler_(*this, record.label, kind);
}

gboolean GtkApp::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    record->app->window_event(*record, WindowEventKind::FocusLost);
    // FALSE lets GTK carry on with its own focus handling.
    return FALSE;
}

gboolean GtkApp::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    record->app->window_event(*record, WindowEventKind::FocusGained);
    return FALSE;
}

gboolean GtkApp::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    GtkApp* app = record->app;
    // Sent before the close handler decides, so CloseRequested does not mean the window will go;
    // Destroyed says that.
    app->window_event(*record, WindowEventKind::CloseRequested);
    // The shell may keep the window (hidden) or end the application instead.
    if (app->close_handler_ && app->close_handler_(*app, record->label)) return TRUE;
    return FALSE;  // the window is destroyed
}

void GtkApp::on_destroy(GtkWidget*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    GtkApp* app = record->app;
    // Copied so that the label stays usable whatever happens to the record below.
    std::string label = record->label;
    app->window_event(*record, WindowEventKind::Destroyed);
    app->drop_held_replies(label);
    // The record goes last: GTK may still hold the signal's user data until this returns.
    auto owned = app->windows_.extract(label);
    // Extracting removes the window from windows_ at once, so later lookups miss it while the
    // record lives on until the idle call. This is also why close_web_views collects its widgets
    // before destroying them.
    if (!owned.empty()) {
        WindowRecord* raw = owned.mapped().release();
        g_idle_add(
            [](gpointer gone) -> gboolean {
                delete static_cast<WindowRecord*>(gone);
                return G_SOURCE_REMOVE;
            },
            raw);
    }
}

void GtkApp::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Committed is the moment a new document replaces the old one, on reloads too. Replies still
    // held belong to the old page, so they are dropped and the page count moves on.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* record = static_cast<WindowRecord*>(data);
    ++record->page;
    record->app->drop_held_replies(record->label);
}

void GtkApp::on_view_close(WebKitWebView*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    // Destroying directly skips "delete-event", so a page that closes itself does not ask the
    // close handler, but on_destroy still runs.
    gtk_widget_destroy(record->window);
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context_.product_name.c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

// The session's first browsing context is the main window; later requests get windows of
// their own.
WebKitWebView* GtkApp::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    for (auto& [label, record] : app->windows_) {
        // The claim is remembered, so a second request does not get the main window's view again.
        if (label == "main" && !record->claimed_by_automation) {
            record->claimed_by_automation = true;
            return record->view;
        }
    }
    WindowOptions options;
    // The counter is raised first, so the labels run automation-1, automation-2 and so on, and are
    // not reused.
    options.label = "automation-" + std::to_string(++app->automation_windows_);
    options.url = "index.html";
    options.title = app->context_.product_name;
    auto created = app->create_window_on_main(options);
    if (!created.ok()) return nullptr;
    auto* record = app->find(options.label);
    record->claimed_by_automation = true;
    return record->view;
}

// True means go on starting; false means stop with exit_code. Without a data folder there is
// nothing to build the bus name from, so the start goes ahead unguarded.
bool GtkApp::claim_single_instance(int& exit_code) {
    auto data_dir = app_data_dir();
    if (!data_dir.ok()) return true;
    auto claimed =
        claim_instance(instance_bus_name(context_.identifier, *data_dir), [this]() -> util::Status {
            // This runs when a later launch asks this instance to come forward. A failure tells
            // that launch it was not served, where success would let it quit in favour of an
            // instance about to vanish.
            if (ending_) return util::fail(context_.product_name + " is quitting");
            if (!activate_handler_) return {};
            return activate_handler_(*this);
        });
    if (!claimed.ok()) {
        std::cerr << context_.product_name << " is already running, but " << claimed.error()
                  << "\n";
        exit_code = 1;
        return false;
    }
    switch (claimed->claim) {
        case InstanceClaim::Owned:
            return true;
        case InstanceClaim::Unguarded:
            std::cerr << "Running without the single-instance guard: " << claimed->message << "\n";
            return true;
        case InstanceClaim::HandedOver:
            std::cerr << context_.product_name << " is already running; brought it forward.\n";
            exit_code = 0;
            return false;
    }
    return true;
}

// GLib calls this through a C callback, so exceptions are caught here and turned into a status. An
// application without a setup function counts as set up.
void GtkApp::run_setup() {
    if (!setup_) return;
    util::Status status = util::fail("setup failed");
    try {
        status = setup_(*this);
    } catch (const std::exception& error) {
        status = util::fail(error.what());
    } catch (...) {
        status = util::fail("setup failed");
    }
    if (!status.ok()) {
        std::cerr << "error while setting up " << context_.product_name << ": " << status.error()
                  << "\n";
        // Set before the loop is stopped, because after_loop reads it as the process's exit code.
        exit_code_ = 1;
        gtk_main_quit();
    }
}

util::Result<int> AppBuilder::run(Context context, std::vector<std::string> arguments) {
    // Called for its effect: the path is fixed now, while the file is still the one that was
    // started. Had an update replaced it, the link would read as a deleted file and restart()
    // could not run it.
    executable_path_at_start();
    // Never destroyed: blocking tasks (a scan, a thumbnail batch) may still hold the
    // application when the loop ends, and the process ends right after.
    auto* app = new GtkApp(std::move(context), std::move(arguments), std::move(state_),
                           std::move(plugins_), std::move(setup_), std::move(menu_handler_),
                           std::move(window_handler_), std::move(command_handler_),
                           std::move(activate_handler_), std::move(ending_steps_));
    return app->run();
}

// Resolved on the first call and kept from then on; initialising a local static is thread-safe. An
// unreadable link gives an empty string, which restart() reports as a missing file.
const std::string& executable_path_at_start() {
    static const std::string path = [] {
        std::error_code error;
        auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : resolved.string();
    }();
    return path;
}

}  // namespace framework
