// The one ending of the application, whatever asked for it (a command, the menu, the last
// window, the process plug-in). Two parts run side by side: on a thread of their own the ending
// steps stop the work in progress and the blocking pool is given time to finish; on the GTK
// thread the windows and the web context go, and the loop turns until WebKit's network process
// has ended. That process writes local storage and IndexedDB once its last client has gone;
// left running, it does so after the application has ended, too late for a start that follows
// at once and not at all when the session kills what is left. Both parts share one bound.
#include <glib-unix.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>

#include "framework/gtk_app.h"
#include "framework/single_instance.h"
#include "util/os_error.h"

namespace framework {

namespace {

constexpr auto ENDING_BOUND = std::chrono::seconds(2);
// How long the pages may take to take in the answers already sent to them.
constexpr guint SETTLE_BOUND_MS = 300;

// The starts of the helper processes' names; the kernel keeps 15 bytes of a name.
constexpr std::string_view NETWORK_PROCESS_NAME = "WebKitNetworkPr";
constexpr std::string_view WEB_PROCESS_NAME = "WebKitWebProces";

// This process's children whose name begins with `name`, from /proc.
std::vector<pid_t> children_named(std::string_view name) {
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
         it.increment(error)) {
        const std::string entry = it->path().filename().string();
        pid_t pid = 0;
        auto [rest, parsed] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
        if (parsed != std::errc() || rest != entry.data() + entry.size()) continue;
        std::ifstream stat(it->path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid …": the name may hold spaces and parentheses.
        auto open = line.find('(');
        auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::string_view comm(line.data() + open + 1, close - open - 1);
        if (comm.substr(0, name.size()) != name) continue;
        char state = 0;
        pid_t parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        if (parent == self) found.push_back(pid);
    }
    return found;
}

struct ProcessWatch {
    GtkApp* app;
    int fd;
};

// One settling round over the windows: done once every page has answered or the bound passed.
struct Settling {
    int left;
    bool done = false;
    std::function<void()> then;

    void answered() {
        if (--left == 0) finish();
    }
    void finish() {
        if (done) return;
        done = true;
        then();
    }
};

}  // namespace

void GtkApp::exit(int code) {
    begin_ending(code, false);
}

util::Status GtkApp::restart() {
    const std::string& path = executable_path_at_start();
    if (path.empty()) return util::fail("Could not restart: " + util::os_error_text(ENOENT));
    if (::access(path.c_str(), X_OK) != 0) {
        return util::fail("Could not restart: " + util::os_error_text(errno));
    }
    begin_ending(0, true);
    return {};
}

void GtkApp::begin_ending(int code, bool restart) {
    if (ending_.exchange(true)) return;
    // A launch from now on starts anew rather than asking this ending instance to come forward.
    release_instance();
    exit_code_ = code;
    restart_ = restart;
    ending_deadline_ = std::chrono::steady_clock::now() + ENDING_BOUND;
    // Queued even on the GTK thread: never inside the handler of a window it destroys.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_ending, this, nullptr);
}

gboolean GtkApp::run_ending(gpointer data) {
    static_cast<GtkApp*>(data)->start_ending_parts();
    return G_SOURCE_REMOVE;
}

void GtkApp::start_ending_parts() {
    ending_parts_left_ = 2;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        ending_deadline_ - std::chrono::steady_clock::now());
    g_timeout_add(
        static_cast<guint>(std::max<std::int64_t>(0, left.count())),
        [](gpointer data) -> gboolean {
            auto* app = static_cast<GtkApp*>(data);
            if (!app->ending_finished_) {
                std::cerr << "Tolvane quit before its work had ended.\n";
                app->finish_ending();
            }
            return G_SOURCE_REMOVE;
        },
        this);
    // The steps wait on work that may need this thread, so they run on their own.
    try {
        std::thread([this] {
            for (auto& step : ending_steps_) {
                try {
                    step(*this, ending_deadline_);
                } catch (const std::exception& error) {
                    std::cerr << "ending step failed: " << error.what() << "\n";
                } catch (...) {
                    std::cerr << "ending step failed\n";
                }
            }
            (void)pool_.wait_idle_until(ending_deadline_);
            run_on_main([this] { ending_part_done(); });
        }).detach();
    } catch (const std::system_error& error) {
        std::cerr << "ending step failed: " << error.what() << "\n";
        ending_part_done();
    }
    settle_web_views();
}

void GtkApp::settle_web_views() {
    // The answer to the command that asked for the ending (quit, exit, restart) has been sent,
    // but the page takes it in only a moment later; destroyed before, the caller never hears.
    // A page evaluates scripts in the order sent, after the answers, so an empty script's
    // completion says the answers have landed.
    auto settling = std::make_shared<Settling>();
    settling->left = static_cast<int>(windows_.size()) + 1;
    settling->then = [this] { close_web_views(); };
    for (auto& [label, record] : windows_) {
        webkit_web_view_evaluate_javascript(
            record->view, "void 0", -1, nullptr, nullptr, nullptr,
            [](GObject*, GAsyncResult*, gpointer data) {
                auto* held = static_cast<std::shared_ptr<Settling>*>(data);
                (*held)->answered();
                delete held;
            },
            new std::shared_ptr<Settling>(settling));
    }
    g_timeout_add(
        SETTLE_BOUND_MS,
        [](gpointer data) -> gboolean {
            auto* held = static_cast<std::shared_ptr<Settling>*>(data);
            (*held)->finish();
            delete held;
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Settling>(settling));
    settling->answered();  // the round's own share: no windows, nothing to wait for
}

void GtkApp::close_web_views() {
    // Found before the context goes: it is the context's child.
    const std::vector<pid_t> network = children_named(NETWORK_PROCESS_NAME);
    std::vector<GtkWidget*> windows;
    for (auto& [label, record] : windows_) windows.push_back(record->window);
    for (GtkWidget* window : windows) gtk_widget_destroy(window);
    if (web_context_ != nullptr) {
        g_object_unref(web_context_);
        web_context_ = nullptr;
    }

    int watched = 0;
    for (pid_t pid : network) {
        int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) continue;  // already gone
        ++watched;
        g_unix_fd_add(
            fd, G_IO_IN,
            [](gint, GIOCondition, gpointer data) -> gboolean {
                auto* watch = static_cast<ProcessWatch*>(data);
                ::close(watch->fd);
                GtkApp* app = watch->app;
                delete watch;
                if (--app->network_processes_left_ == 0) app->ending_part_done();
                return G_SOURCE_REMOVE;
            },
            new ProcessWatch{this, fd});
    }
    network_processes_left_ = watched;
    if (watched == 0) ending_part_done();
}

void GtkApp::ending_part_done() {
    if (--ending_parts_left_ == 0) finish_ending();
}

void GtkApp::finish_ending() {
    if (ending_finished_) return;
    ending_finished_ = true;
    // A web process without views holds nothing to write, yet lingers a second or two after
    // the application; it must not outlive it.
    for (pid_t pid : children_named(WEB_PROCESS_NAME)) ::kill(pid, SIGKILL);
    if (gtk_main_level() > 0) gtk_main_quit();
}

util::Result<int> GtkApp::after_loop() {
    if (!restart_) return exit_code_.load();
    const std::string& path = executable_path_at_start();
    std::vector<std::string> args = arguments_;
    if (args.empty()) args.push_back(path);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(path.c_str(), argv.data());
    return util::fail("Could not restart: " + util::os_error_text(errno));
}

}  // namespace framework
