// The application over GTK 3 and WebKitGTK. The GTK thread owns every window and web view;
// own commands go to one command thread in arrival order; blocking work goes to the pool.
// Every call from another thread is marshalled through the default main context.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "framework/blocking_pool.h"
#include "framework/bridge_script.h"
#include "framework/builder.h"
#include "framework/gtk_menu.h"
#include "framework/scale.h"

namespace framework {

namespace {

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

class GtkApp;

struct WindowRecord {
    GtkApp* app = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool claimed_by_automation = false;
};

struct MainCall {
    std::function<void()> work;
};

gboolean run_main_call(gpointer data) {
    auto* call = static_cast<MainCall*>(data);
    call->work();
    delete call;
    return G_SOURCE_REMOVE;
}

class GtkApp final : public App {
  public:
    GtkApp(Context context, std::vector<std::string> arguments,
           std::unordered_map<std::type_index, std::shared_ptr<void>> state,
           std::vector<Plugin> plugins, std::function<util::Status(App&)> setup,
           MenuEventHandler menu_handler, WindowEventHandler window_handler,
           CommandHandler command_handler)
        : context_(std::move(context)),
          arguments_(std::move(arguments)),
          state_(std::move(state)),
          plugins_(std::move(plugins)),
          setup_(std::move(setup)),
          menu_handler_(std::move(menu_handler)),
          window_handler_(std::move(window_handler)),
          command_handler_(std::move(command_handler)),
          token_(random_token()),
          csp_(content_security_policy(context_)) {
        main_thread_ = std::this_thread::get_id();
#if TOLVANE_AUTOMATION
        automation_ =
            std::find(arguments_.begin(), arguments_.end(), "--automation") != arguments_.end();
#endif
    }

    util::Result<int> run() {
        g_set_prgname("tolvane");
        g_set_application_name(context_.product_name.c_str());
        if (!gtk_init_check(nullptr, nullptr)) {
            return util::fail("could not open a display (is DISPLAY set?)");
        }
        for (auto& plugin : plugins_) {
            if (plugin.configure) {
                plugin.configure(context_.plugins.value(plugin.name, nlohmann::ordered_json()));
            }
        }
        create_web_context();
        command_thread_ = std::thread([this] { command_loop(); });

        for (const auto& options : context_.windows) {
            auto created = create_window(options);
            if (!created.ok()) return util::fail("could not create window: " + created.error());
        }
        g_idle_add(
            [](gpointer data) -> gboolean {
                static_cast<GtkApp*>(data)->run_setup();
                return G_SOURCE_REMOVE;
            },
            this);
        gtk_main();
        return exit_code_.load();
    }

    // --- App ---------------------------------------------------------------------------------

    void emit(std::string_view event, const nlohmann::json& payload) override {
        std::string script = event_script(json_text(std::string(event)), json_text(payload));
        run_on_main([this, script = std::move(script)] {
            for (auto& [label, record] : windows_) evaluate(*record, script);
        });
    }

    void emit_to(std::string_view label, std::string_view event,
                 const nlohmann::json& payload) override {
        std::string script = event_script(json_text(std::string(event)), json_text(payload));
        run_on_main([this, label = std::string(label), script = std::move(script)] {
            if (auto* record = find(label)) evaluate(*record, script);
        });
    }

    void dispatch_dom_event(std::string_view event, const nlohmann::json& detail) override {
        std::string script = dom_event_script(json_text(std::string(event)), json_text(detail));
        run_on_main([this, script = std::move(script)] {
            for (auto& [label, record] : windows_) evaluate(*record, script);
        });
    }

    void spawn_blocking(std::function<void()> work) override {
        pool_.spawn(std::move(work));
    }

    void run_on_main_sync(const std::function<void()>& work) override {
        if (std::this_thread::get_id() == main_thread_) {
            work();
            return;
        }
        std::promise<void> done;
        auto finished = done.get_future();
        run_on_main([&work, &done] {
            work();
            done.set_value();
        });
        finished.wait();
    }

    void run_on_main(std::function<void()> work) override {
        if (std::this_thread::get_id() == main_thread_) {
            work();
            return;
        }
        // Always queued: g_main_context_invoke would run it right here whenever the loop does
        // not hold the context (before it starts, after it ends).
        g_idle_add_full(G_PRIORITY_DEFAULT, run_main_call, new MainCall{std::move(work)}, nullptr);
    }

    util::Result<std::filesystem::path> app_data_dir() const override {
        const char* base = g_get_user_data_dir();
        if (base == nullptr || *base == '\0') {
            return util::fail("no user data folder is known (set XDG_DATA_HOME or HOME)");
        }
        return std::filesystem::path(base) / context_.identifier;
    }

    util::Status create_window(const WindowOptions& options) override {
        util::Status status;
        run_on_main_sync([&] { status = create_window_on_main(options); });
        return status;
    }

    bool has_window(std::string_view label) override {
        bool found = false;
        run_on_main_sync([&] { found = find(label) != nullptr; });
        return found;
    }

    util::Status show_window(std::string_view label) override {
        return with_window(label, [](WindowRecord& record) {
            gtk_widget_show_all(record.window);
            gtk_window_present(GTK_WINDOW(record.window));
        });
    }

    util::Status hide_window(std::string_view label) override {
        return with_window(label, [](WindowRecord& record) { gtk_widget_hide(record.window); });
    }

    util::Status focus_window(std::string_view label) override {
        return with_window(label, [](WindowRecord& record) {
            gtk_window_present(GTK_WINDOW(record.window));
            gtk_widget_grab_focus(GTK_WIDGET(record.view));
        });
    }

    util::Status unminimize_window(std::string_view label) override {
        return with_window(
            label, [](WindowRecord& record) { gtk_window_deiconify(GTK_WINDOW(record.window)); });
    }

    bool is_window_visible(std::string_view label) override {
        bool visible = false;
        run_on_main_sync([&] {
            if (auto* record = find(label)) visible = gtk_widget_get_visible(record->window);
        });
        return visible;
    }

    util::Status set_window_position(std::string_view label, int x, int y) override {
        return with_window(label, [x, y](WindowRecord& record) {
            int scale = gtk_widget_get_scale_factor(record.window);
            gtk_window_move(GTK_WINDOW(record.window), logical_from_physical(x, scale),
                            logical_from_physical(y, scale));
        });
    }

    util::Status set_window_size(std::string_view label, int width, int height) override {
        return with_window(label, [width, height](WindowRecord& record) {
            int scale = gtk_widget_get_scale_factor(record.window);
            gtk_window_resize(GTK_WINDOW(record.window),
                              std::max(1, logical_from_physical(width, scale)),
                              std::max(1, logical_from_physical(height, scale)));
        });
    }

    util::Result<Monitor> window_monitor(std::string_view label) override {
        util::Result<Monitor> result = util::fail("window not found: " + std::string(label));
        run_on_main_sync([&] {
            auto* record = find(label);
            if (record == nullptr) return;
            GdkDisplay* display = gtk_widget_get_display(record->window);
            GdkWindow* gdk_window = gtk_widget_get_window(record->window);
            GdkMonitor* monitor = gdk_window != nullptr
                                      ? gdk_display_get_monitor_at_window(display, gdk_window)
                                      : gdk_display_get_primary_monitor(display);
            if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
            result = monitor_of(monitor);
        });
        return result;
    }

    util::Result<Monitor> primary_monitor() override {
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

    util::Status set_skip_taskbar(std::string_view label, bool skip) override {
        return with_window(label, [skip](WindowRecord& record) {
            gtk_window_set_skip_taskbar_hint(GTK_WINDOW(record.window), skip);
            gtk_window_set_skip_pager_hint(GTK_WINDOW(record.window), skip);
        });
    }

    void exit(int code) override {
        exit_code_ = code;
        run_on_main([] {
            if (gtk_main_level() > 0) gtk_main_quit();
        });
    }

    const std::vector<std::string>& arguments() const override {
        return arguments_;
    }

    // --- desktop shell ---------------------------------------------------------------------

    util::Status set_app_menu(const MenuBar& menu) override {
        auto actions = std::make_shared<MenuActions>();
        actions->app_name = context_.product_name;
        actions->chosen = [this](const std::string& id) {
            if (menu_handler_) menu_handler_(*this, id);
        };
        actions->quit = [this] { exit(0); };
        util::Status installed;
        auto found = with_window("main", [&](WindowRecord& record) {
            installed = install_gtk_menu_bar(GTK_WINDOW(record.window), record.view, menu, actions);
        });
        return found.ok() ? installed : found;
    }

    std::vector<std::string> window_labels() override {
        std::vector<std::string> labels;
        run_on_main_sync([&] {
            for (auto& [label, record] : windows_) labels.push_back(label);
        });
        return labels;
    }

    util::Status evaluate_script(std::string_view label, const std::string& script) override {
        return with_window(label, [&](WindowRecord& record) { evaluate(record, script); });
    }

    void set_close_request_handler(CloseRequestHandler handler) override {
        run_on_main_sync([&] { close_handler_ = std::move(handler); });
    }

    void* managed(const std::type_info& type) override {
        auto found = state_.find(std::type_index(type));
        if (found == state_.end()) {
            std::cerr << "no managed state of type " << type.name() << "\n";
            std::abort();
        }
        return found->second.get();
    }

  private:
    // --- windows -----------------------------------------------------------------------------

    static util::Result<Monitor> monitor_of(GdkMonitor* monitor) {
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

    WindowRecord* find(std::string_view label) {
        auto found = windows_.find(std::string(label));
        return found == windows_.end() ? nullptr : found->second.get();
    }

    util::Status with_window(std::string_view label,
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

    void create_web_context() {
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

    WebKitWebView* new_web_view(WindowRecord& record) {
        record.content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(
            record.content, std::string(MESSAGE_HANDLER).c_str(), nullptr);
        std::string signal = "script-message-with-reply-received::" + std::string(MESSAGE_HANDLER);
        g_signal_connect(record.content, signal.c_str(), G_CALLBACK(on_script_message), &record);
        std::string source = bridge_script(token_);
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(record.content, script);
        webkit_user_script_unref(script);
        auto* view = WEBKIT_WEB_VIEW(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
            record.content, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
        g_object_unref(record.content);
        if (automation_) {
            // The tests read the page's console warnings from the application's output.
            webkit_settings_set_enable_write_console_messages_to_stdout(
                webkit_web_view_get_settings(view), TRUE);
        }
        g_signal_connect(view, "close", G_CALLBACK(on_view_close), &record);
        return view;
    }

    util::Status create_window_on_main(const WindowOptions& options) {
        if (find(options.label) != nullptr) {
            return util::fail("a window with the label " + options.label + " already exists");
        }
        auto owned = std::make_unique<WindowRecord>();
        WindowRecord& record = *owned;
        record.app = this;
        record.label = options.label;
        record.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(record.window);
        gtk_window_set_title(window, options.title.c_str());
        gtk_window_set_default_size(window, options.width, options.height);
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
        if (!context_.default_icon_path.empty()) {
            gtk_window_set_icon_from_file(window, context_.default_icon_path.c_str(), nullptr);
        }
        if (options.transparent) {
            GdkScreen* screen = gtk_widget_get_screen(record.window);
            if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
                gtk_widget_set_visual(record.window, visual);
            }
            gtk_widget_set_app_paintable(record.window, TRUE);
        }
        record.view = new_web_view(record);
        if (options.transparent) {
            GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(record.view, &clear);
        }
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record.view));
        g_signal_connect(record.window, "focus-out-event", G_CALLBACK(on_focus_out), &record);
        g_signal_connect(record.window, "focus-in-event", G_CALLBACK(on_focus_in), &record);
        g_signal_connect(record.window, "delete-event", G_CALLBACK(on_delete), &record);
        g_signal_connect(record.window, "destroy", G_CALLBACK(on_destroy), &record);
        gtk_widget_show(GTK_WIDGET(record.view));

        std::string uri = std::string(APP_ORIGIN) + "/" + options.url;
        webkit_web_view_load_uri(record.view, uri.c_str());
        windows_.emplace(options.label, std::move(owned));
        if (options.visible) gtk_widget_show_all(record.window);
        return {};
    }

    void evaluate(WindowRecord& record, const std::string& script) {
        webkit_web_view_evaluate_javascript(record.view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    void window_event(WindowRecord& record, WindowEventKind kind) {
        if (window_handler_) window_handler_(*this, record.label, kind);
    }

    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        record->app->window_event(*record, WindowEventKind::FocusLost);
        return FALSE;
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        record->app->window_event(*record, WindowEventKind::FocusGained);
        return FALSE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        GtkApp* app = record->app;
        app->window_event(*record, WindowEventKind::CloseRequested);
        // The shell may keep the window (hidden) or end the application instead.
        if (app->close_handler_ && app->close_handler_(*app, record->label)) return TRUE;
        return FALSE;  // the window is destroyed
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        GtkApp* app = record->app;
        std::string label = record->label;
        app->window_event(*record, WindowEventKind::Destroyed);
        // The record goes last: GTK may still hold the signal's user data until this returns.
        auto owned = app->windows_.extract(label);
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

    static void on_view_close(WebKitWebView*, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        gtk_widget_destroy(record->window);
    }

    // --- automation --------------------------------------------------------------------------

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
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
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
        auto* app = static_cast<GtkApp*>(data);
        for (auto& [label, record] : app->windows_) {
            if (label == "main" && !record->claimed_by_automation) {
                record->claimed_by_automation = true;
                return record->view;
            }
        }
        WindowOptions options;
        options.label = "automation-" + std::to_string(++app->automation_windows_);
        options.url = "index.html";
        options.title = app->context_.product_name;
        auto created = app->create_window_on_main(options);
        if (!created.ok()) return nullptr;
        auto* record = app->find(options.label);
        record->claimed_by_automation = true;
        return record->view;
    }

    // --- the asset scheme --------------------------------------------------------------------

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* app = static_cast<GtkApp*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        std::string_view text = uri != nullptr ? uri : "";
        std::string origin = std::string(APP_ORIGIN) + "/";
        if (text.substr(0, origin.size()) != origin && text != APP_ORIGIN) {
            GError* error =
                g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host in %s", uri);
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        const char* path = webkit_uri_scheme_request_get_path(request);
        auto served = serve_asset(app->context_.assets, path != nullptr ? path : "");
        if (!served.ok()) {
            GError* error =
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        auto* owned = new std::string(std::move(served->bytes));
        GBytes* bytes = g_bytes_new_with_free_func(
            owned->data(), owned->size(), [](gpointer s) { delete static_cast<std::string*>(s); },
            owned);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_set_content_type(headers, served->content_type.c_str(), nullptr);
        soup_message_headers_append(headers, "Content-Security-Policy", app->csp_.c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // --- the bridge --------------------------------------------------------------------------

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        record->app->receive(*record, value, reply);
        return TRUE;
    }

    static std::string element_text(JSCValue* array, guint index) {
        JSCValue* item = jsc_value_object_get_property_at_index(array, index);
        std::string text;
        if (item != nullptr && jsc_value_is_string(item)) {
            gchar* raw = jsc_value_to_string(item);
            text = raw;
            g_free(raw);
        }
        if (item != nullptr) g_object_unref(item);
        return text;
    }

    Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* js) {
        webkit_script_message_reply_ref(reply);
        g_object_ref(js);
        // Answers come from any thread; WebKit is touched only on the GTK thread.
        return Reply([this, reply, js](bool ok, std::string json) {
            std::string envelope = ok ? "{\"ok\":true,\"value\":" + json + "}"
                                      : "{\"ok\":false,\"error\":" + json + "}";
            run_on_main([reply, js, envelope = std::move(envelope)] {
                JSCValue* answer = jsc_value_new_string(js, envelope.c_str());
                webkit_script_message_reply_return_value(reply, answer);
                g_object_unref(answer);
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            });
        });
    }

    void receive(WindowRecord& record, JSCValue* value, WebKitScriptMessageReply* raw_reply) {
        JSCContext* js = jsc_value_get_context(value);
        Reply reply = make_reply(raw_reply, js);
        // Only the application's own top-level pages may invoke: a page of another origin
        // never gets the bridge, and a frame without the token is refused here too.
        const char* current = webkit_web_view_get_uri(record.view);
        std::string_view uri = current != nullptr ? current : "";
        std::string own_prefix = std::string(APP_ORIGIN) + "/";
        bool own_page = uri.substr(0, own_prefix.size()) == own_prefix;
        if (!jsc_value_is_array(value) || !own_page || element_text(value, 0) != token_) {
            reply.reject("Invocations are accepted only from the application's own pages.");
            return;
        }
        Invocation invocation;
        invocation.command = element_text(value, 1);
        invocation.args_text = element_text(value, 2);
        invocation.window = record.label;
        invocation.reply = std::move(reply);
        if (invocation.args_text.empty()) invocation.args_text = "{}";

        constexpr std::string_view PLUGIN_PREFIX = "plugin:";
        if (invocation.command.substr(0, PLUGIN_PREFIX.size()) == PLUGIN_PREFIX) {
            handle_plugin_command(std::move(invocation));
            return;
        }
        {
            std::lock_guard lock(command_mutex_);  // guards the command queue
            command_queue_.push_back(std::move(invocation));
        }
        command_wake_.notify_one();
    }

    void handle_plugin_command(Invocation invocation) {
        const std::string name = invocation.command;
        if (!command_allowed(context_, invocation.window, name)) {
            invocation.reply.reject(not_allowed_message(name));
            return;
        }
        std::string module = command_module(name);
        std::string command = name.substr(name.find('|') + 1);
        if (module == "core:event") {
            // Listeners live in the page; the grant is what is checked here.
            if (command == "listen") {
                invocation.reply.resolve(++subscriptions_);
            } else {
                invocation.reply.resolve_null();
            }
            return;
        }
        std::string plugin_name =
            name.substr(PLUGIN_NAME_START, name.find('|') - PLUGIN_NAME_START);
        for (auto& plugin : plugins_) {
            if (plugin.name == plugin_name) {
                plugin.handle(*this, command, std::move(invocation));
                return;
            }
        }
        invocation.reply.reject("plugin " + plugin_name + " not found");
    }

    static constexpr std::size_t PLUGIN_NAME_START = 7;  // after "plugin:"

    void command_loop() {
        for (;;) {
            Invocation invocation;
            {
                std::unique_lock lock(command_mutex_);
                command_wake_.wait(lock, [this] { return !command_queue_.empty(); });
                invocation = std::move(command_queue_.front());
                command_queue_.pop_front();
            }
            try {
                if (!command_handler_ || !command_handler_(*this, invocation)) {
                    invocation.reply.reject(command_not_found_message(invocation.command));
                }
            } catch (const std::exception& error) {
                invocation.reply.reject(error.what());
            } catch (...) {
                invocation.reply.reject("Command failed.");
            }
        }
    }

    void run_setup() {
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
            std::cerr << "error while setting up " << context_.product_name << ": "
                      << status.error() << "\n";
            exit_code_ = 1;
            gtk_main_quit();
        }
    }

    Context context_;
    std::vector<std::string> arguments_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
    std::vector<Plugin> plugins_;
    std::function<util::Status(App&)> setup_;
    MenuEventHandler menu_handler_;
    CloseRequestHandler close_handler_;  // GTK thread
    WindowEventHandler window_handler_;
    CommandHandler command_handler_;
    const std::string token_;
    const std::string csp_;

    std::thread::id main_thread_;
    bool automation_ = false;
    int automation_windows_ = 0;
    std::uint64_t subscriptions_ = 0;  // GTK thread
    std::atomic<int> exit_code_{0};
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows_;  // GTK thread

    std::mutex command_mutex_;
    std::condition_variable command_wake_;
    std::deque<Invocation> command_queue_;
    std::thread command_thread_;

    BlockingPool pool_;
};

}  // namespace

util::Result<int> AppBuilder::run(Context context, std::vector<std::string> arguments) {
    executable_path_at_start();
    // Never destroyed: blocking tasks (a scan, a thumbnail batch) may still hold the
    // application when the loop ends, and the process ends right after.
    auto* app = new GtkApp(std::move(context), std::move(arguments), std::move(state_),
                           std::move(plugins_), std::move(setup_), std::move(menu_handler_),
                           std::move(window_handler_), std::move(command_handler_));
    return app->run();
}

const std::string& executable_path_at_start() {
    static const std::string path = [] {
        std::error_code error;
        auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : resolved.string();
    }();
    return path;
}

}  // namespace framework
