// The application over GTK 3 and WebKitGTK, shared by its files: gtk_app.cpp (windows and the
// GTK loop), asset_scheme.cpp, script_messages.cpp, command_loop.cpp and ending.cpp. The GTK
// thread owns every window and web view; own commands go to one command thread in arrival order;
// blocking work goes to the pool. Every call from another thread is marshalled through the default
// main context.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "framework/blocking_pool.h"
#include "framework/builder.h"

namespace framework {

class GtkApp;
struct PartRead;  // a part of a posted argument being read (large_payloads.cpp)

using SchemeHeaders = std::initializer_list<std::pair<const char*, const char*>>;

// Answers a request of the application's scheme with `body` (shared, never copied) and
// `headers` beside its content type and nosniff.
void finish_scheme_request(WebKitURISchemeRequest* request, std::shared_ptr<const std::string> body,
                           guint status, const std::string& content_type, SchemeHeaders headers);
// The same with a body read from `stream`, of `size` bytes (-1: until its end).
void finish_scheme_request(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
                           guint status, const std::string& content_type, SchemeHeaders headers);

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct WindowRecord {
    GtkApp* app = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool claimed_by_automation = false;
    // Counts committed loads: what was held for an earlier page is dropped.
    std::uint64_t page = 0;
    WindowTheme theme = WindowTheme::Desktop;
};

// A reply above the threshold, waiting for its page to read it from the asset scheme: a stream
// that its writer fills, deflated, while the page reads it.
struct HeldReply {
    std::string label;
    std::uint64_t page = 0;
    bool ok = true;
    std::unique_ptr<GInputStream, GObjectUnref> stream;
};

// A part of an argument read off its request, waiting for the parts before it.
struct ReadPart {
    WebKitURISchemeRequest* request;  // holds a reference
    util::Result<std::string> text;
    bool last;
};

// A large argument arriving in parts, and where its answer goes (GTK thread). The page may send
// a part before the one ahead of it is answered; they reach the stream in their numbers' order,
// one at a time.
struct Upload {
    std::string label;
    std::uint64_t page = 0;
    std::shared_ptr<ArgumentStream> stream;
    std::optional<std::pair<bool, std::shared_ptr<const std::string>>> answer;
    WebKitURISchemeRequest* waiting = nullptr;  // holds a reference
    std::map<std::size_t, ReadPart> read_parts;
    std::size_t next_part = 0;
    bool handing_over = false;
};

inline constexpr std::string_view NOT_OWN_PAGE_MESSAGE =
    "Invocations are accepted only from the application's own pages.";

class GtkApp final : public App {
  public:
    GtkApp(Context context, std::vector<std::string> arguments,
           std::unordered_map<std::type_index, std::shared_ptr<void>> state,
           std::vector<Plugin> plugins, std::function<util::Status(App&)> setup,
           MenuEventHandler menu_handler, WindowEventHandler window_handler,
           CommandHandler command_handler, std::function<util::Status(App&)> activate_handler,
           std::vector<EndingStep> ending_steps);

    util::Result<int> run();

    // --- App ---------------------------------------------------------------------------------

    void emit(std::string_view event, const nlohmann::json& payload) override;
    void emit_to(std::string_view label, std::string_view event,
                 const nlohmann::json& payload) override;
    void emit_json(std::string_view event, std::string payload_json) override;
    void emit_json_to(std::string_view label, std::string_view event,
                      std::string payload_json) override;
    void dispatch_dom_event(std::string_view event, const nlohmann::json& detail) override;
    void spawn_blocking(std::function<void()> work) override;
    void run_on_main_sync(const std::function<void()>& work) override;
    void run_on_main(std::function<void()> work) override;
    util::Result<std::filesystem::path> app_data_dir() const override;
    util::Status create_window(const WindowOptions& options) override;
    bool has_window(std::string_view label) override;
    util::Status show_window(std::string_view label) override;
    util::Status hide_window(std::string_view label) override;
    util::Status focus_window(std::string_view label) override;
    util::Status unminimize_window(std::string_view label) override;
    bool is_window_visible(std::string_view label) override;
    util::Status set_window_position(std::string_view label, int x, int y) override;
    util::Status set_window_size(std::string_view label, int width, int height) override;
    util::Result<Monitor> window_monitor(std::string_view label) override;
    util::Result<Monitor> primary_monitor() override;
    util::Status set_skip_taskbar(std::string_view label, bool skip) override;
    void exit(int code) override;
    util::Status restart() override;
    const std::vector<std::string>& arguments() const override;

    // --- desktop shell ---------------------------------------------------------------------

    util::Status set_app_menu(const MenuBar& menu) override;
    void set_theme_preference(ThemePreference preference) override;
    bool prefers_dark_theme() override;
    std::vector<std::string> window_labels() override;
    util::Status evaluate_script(std::string_view label, const std::string& script) override;
    void set_close_request_handler(CloseRequestHandler handler) override;
    void* managed(const std::type_info& type) override;
    HeldReplyCount held_reply_count() override;

  private:
    // --- windows (gtk_app.cpp) ----------------------------------------------------------------

    static util::Result<Monitor> monitor_of(GdkMonitor* monitor);
    WindowRecord* find(std::string_view label);
    util::Status with_window(std::string_view label,
                             const std::function<void(WindowRecord&)>& work);
    void create_web_context();
    WebKitWebView* new_web_view(WindowRecord& record);
    util::Status create_window_on_main(const WindowOptions& options);
    void evaluate(WindowRecord& record, const std::string& script);
    void window_event(WindowRecord& record, WindowEventKind kind);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static void on_view_close(WebKitWebView*, gpointer data);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    void run_setup();
    // False when another instance was brought forward in place of this launch (or refused).
    bool claim_single_instance(int& exit_code);

    // --- automation (gtk_app.cpp) -------------------------------------------------------------

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer data);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data);

    // --- the asset scheme (asset_scheme.cpp) --------------------------------------------------

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);

    // --- the bridge (script_messages.cpp) -----------------------------------------------------

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data);
    static std::string element_text(JSCValue* array, guint index);
    static std::uint64_t element_id(JSCValue* array, guint index);
    Reply make_reply(const WindowRecord& record, WebKitScriptMessageReply* reply, JSCContext* js,
                     std::uint64_t answer_id);
    void receive(WindowRecord& record, JSCValue* value, WebKitScriptMessageReply* raw_reply);
    // To a plug-in, or queued for the command thread; both transports end here.
    void dispatch(Invocation invocation);
    void handle_plugin_command(Invocation invocation);

    static constexpr std::size_t PLUGIN_NAME_START = 7;  // after "plugin:"

    // --- the large-payload transport (large_payloads.cpp) -------------------------------------

    bool own_page(const WindowRecord& record) const;
    WindowRecord* find_by_view(WebKitWebView* view);
    // Holds a reply for the page it names and answers the envelope the script-message transport
    // returns.
    std::string hold_reply(HeldReply held);
    // Writes a reply (`ok`: a value, else a rejection) through `write`: a small one goes to
    // `give` whole, a large one is held as a stream that the page reads while it is written (on
    // the calling thread).
    void write_reply(const std::string& label, std::uint64_t page, bool ok,
                     const std::function<void(const std::string&)>& give, const ReplyWriter& write);
    // The same for a reply already written whole, on the pool.
    void write_reply_text(const std::string& label, std::uint64_t page, bool ok,
                          const std::function<void(const std::string&)>& give, std::string text);
    // The write end of a new held stream, or -1 (the page is then answered the failure).
    int open_reply_stream(const std::string& label, std::uint64_t page, bool ok,
                          const std::function<void(const std::string&)>& give);
    void drop_held_replies(std::string_view label);
    // False when `path` is not the transport's.
    bool serve_large_payload(WebKitURISchemeRequest* request, std::string_view path);
    void serve_held_reply(WebKitURISchemeRequest* request, WindowRecord& record,
                          const std::string& id);
    void receive_posted(WebKitURISchemeRequest* request, WindowRecord& record);
    void read_part_slice(PartRead* read);
    // A part has been read; it goes to the command's reader off this thread, after the parts
    // before it.
    void part_read(PartRead* read, util::Result<std::string> text);
    void hand_over_parts(const std::string& id);
    // A part has been queued; `waits`: its request is the one the answer goes to.
    void part_arrived(WebKitURISchemeRequest* request,
                      std::map<std::string, Upload, std::less<>>::iterator upload, bool waits);
    // Removes the upload; parts read but not handed over are refused (or only released, when
    // their page has gone and WebKit ended them).
    void end_upload(std::map<std::string, Upload, std::less<>>::iterator upload, bool page_gone);
    // A part that came after its upload ended: refused, unless its page has gone with it.
    void refuse_late_part(WebKitURISchemeRequest* request, std::uint64_t page);
    Reply upload_reply(const std::string& id);
    void drop_uploads(std::string_view label);

    // --- the command thread (command_loop.cpp) ------------------------------------------------

    void command_loop();

    // --- the ending (ending.cpp) --------------------------------------------------------------

    void begin_ending(int code, bool restart);
    static gboolean run_ending(gpointer data);
    void start_ending_parts();  // GTK thread, as are the five below
    void settle_web_views();
    void close_web_views();
    void ending_part_done();
    void finish_ending();
    util::Result<int> after_loop();

    Context context_;
    std::vector<std::string> arguments_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
    std::vector<Plugin> plugins_;
    std::function<util::Status(App&)> setup_;
    MenuEventHandler menu_handler_;
    CloseRequestHandler close_handler_;  // GTK thread
    WindowEventHandler window_handler_;
    CommandHandler command_handler_;
    std::function<util::Status(App&)> activate_handler_;
    const std::string token_;
    const std::string csp_;

    std::thread::id main_thread_;
    bool automation_ = false;
    int automation_windows_ = 0;
    std::uint64_t subscriptions_ = 0;  // GTK thread
    std::atomic<int> exit_code_{0};
    std::vector<EndingStep> ending_steps_;
    std::atomic<bool> ending_{false};
    bool restart_ = false;                                   // set before the ending starts
    std::chrono::steady_clock::time_point ending_deadline_;  // likewise
    int ending_parts_left_ = 0;                              // GTK thread
    int network_processes_left_ = 0;                         // GTK thread
    bool ending_finished_ = false;                           // GTK thread
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows_;  // GTK thread
    std::map<std::string, HeldReply, std::less<>> held_replies_;                 // GTK thread
    std::atomic<std::size_t> replies_being_written_{0};
    std::map<std::string, Upload, std::less<>> uploads_;  // GTK thread

    std::mutex command_mutex_;
    std::condition_variable command_wake_;
    std::deque<Invocation> command_queue_;
    std::thread command_thread_;

    BlockingPool pool_;
};

}  // namespace framework
