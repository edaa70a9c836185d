#include "lib/automation_commands.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "catalogue/save_scan.h"
#include "framework/stall_probe.h"
#include "lib/command_args.h"
#include "lib/commands.h"
#include "lib/wrappers.h"
#include "platform/dialogs.h"
#include "scanner/scan.h"

namespace lib {

#if TOLVANE_AUTOMATION
namespace {

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The bridge benchmark's floors, on the blocking pool: the native scan and its reply text, and
// the command's import from its argument text into a catalogue of its own.
util::Result<std::string> bridge_floors(const std::string& path, bool import) {
    nlohmann::json floors;
    std::string text;
    {
        std::atomic<bool> cancel{false};
        auto start = std::chrono::steady_clock::now();
        auto result = scanner::scan_folder("bench", path, cancel, scanner::ScanEnvironment{});
        if (!result) return std::move(result).take_error();
        floors["scanMs"] = milliseconds_since(start);
        start = std::chrono::steady_clock::now();
        text = reply_json(*result);
        floors["writeMs"] = milliseconds_since(start);
        floors["bytes"] = text.size();
    }
    if (!import) return floors.dump();
    std::string args = R"({"scanId":"bench","result":)" + text + R"(,"syncStatus":"pending"})";
    text = std::string();
    auto dir = std::filesystem::temp_directory_path() /
               ("tolvane-bridge-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto start = std::chrono::steady_clock::now();
    auto read = CommandArgs::with_streamed_scan_result("import_catalogue_scan", args, "result");
    auto scan = read.scan_result("result");
    if (!scan) return std::move(scan).take_error();
    auto saved = catalogue::import_catalogue_scan(dir, "bench", *scan, "pending");
    floors["importMs"] = milliseconds_since(start);
    std::filesystem::remove_all(dir);
    if (!saved) return std::move(saved).take_error();
    return floors.dump();
}

// The test commands read their arguments leniently: a missing or mistyped one is empty.
std::string text_arg(const nlohmann::json& args, const char* key) {
    return args.is_object() && args.contains(key) && args[key].is_string()
               ? args[key].get<std::string>()
               : std::string();
}

// The bridge's transports: the argument text back unchanged, never parsed.
void test_echo(framework::App&, framework::Invocation& invocation) {
    invocation.reply.resolve_json(std::move(invocation.args_text));
}

void test_emit_from_worker(framework::App& app, framework::Invocation& invocation) {
    const auto& args = invocation.args();
    std::string event = text_arg(args, "event");
    nlohmann::json payload = args.is_object() ? args.value("payload", nlohmann::json()) : nullptr;
    if (args.is_object() && args.value("invalidUtf8", false) && payload.is_string()) {
        payload = payload.get<std::string>() + "\xff";
    }
    app.spawn_blocking([&app, event, payload, reply = std::move(invocation.reply)]() mutable {
        app.emit(event, payload);
        reply.resolve_null();
    });
}

// Through the real blocking-pool wrapper, with work that throws.
util::Result<std::string> test_throw_on_pool(framework::App&, const framework::Invocation&) {
    throw std::runtime_error("thrown on purpose");
}

// {value, times} answers `times` copies of value; {reject} rejects with that text.
void test_answer(framework::App& app, framework::Invocation& invocation) {
    const auto& args = invocation.args();
    // {afterMs}: answered that much later, from the pool, as a slow command would be.
    if (args.is_object() && args.contains("afterMs")) {
        auto after = std::chrono::milliseconds(args.value("afterMs", 0));
        nlohmann::json now = args;
        now.erase("afterMs");
        app.spawn_blocking(
            [after, now = now.dump(), reply = std::move(invocation.reply), &app]() mutable {
                std::this_thread::sleep_for(after);
                framework::Invocation late;
                late.command = "__test_answer";
                late.args_text = std::move(now);
                late.reply = std::move(reply);
                test_answer(app, late);
            });
        return;
    }
    if (args.is_object() && args.contains("reject")) {
        invocation.reply.reject(text_arg(args, "reject"));
        return;
    }
    // {texts, lists}: the texts as written with a list between each two, each list `times`
    // copies of its `item` text joined by its `separator`: a reply of any shape and size
    // from a small argument.
    if (args.is_object() && args.contains("texts")) {
        auto text_of = [](const nlohmann::json& value) {
            return value.is_string() ? value.get<std::string>() : std::string();
        };
        const nlohmann::json& texts = args["texts"];
        nlohmann::json lists = args.value("lists", nlohmann::json::array());
        std::string reply;
        for (std::size_t i = 0; texts.is_array() && i < texts.size(); ++i) {
            reply += text_of(texts[i]);
            if (!lists.is_array() || i >= lists.size() || !lists[i].is_object()) continue;
            const nlohmann::json& list = lists[i];
            std::string item = text_of(list.value("item", nlohmann::json()));
            std::string separator = text_of(list.value("separator", nlohmann::json()));
            reply += '[';
            for (std::size_t k = 0, times = list.value("times", std::size_t{0}); k < times; ++k) {
                if (k > 0) reply += separator;
                reply += item;
            }
            reply += ']';
        }
        invocation.reply.resolve_json(std::move(reply));
        return;
    }
    std::string value =
        args.is_object() ? args.value("value", nlohmann::json()).dump() : std::string("null");
    std::size_t times = args.is_object() ? args.value("times", std::size_t{1}) : 1;
    if (args.is_object() && args.value("written", false)) {
        // The same list written a value at a time.
        invocation.reply.resolve_written([&](const framework::ReplyPut& put) {
            for (std::size_t i = 0; i < times; ++i) {
                if (!put(i == 0 ? "[" : ",") || !put(value)) return;
            }
            put(times == 0 ? "[]" : "]");
        });
        return;
    }
    std::string reply = "[";
    reply.reserve(times * (value.size() + 1) + 2);
    for (std::size_t i = 0; i < times; ++i) {
        if (i > 0) reply += ',';
        reply += value;
    }
    reply += ']';
    invocation.reply.resolve_json(std::move(reply));
}

// A reply written on the pool until nobody reads it. Paced: WebKit reads a scheme body as
// fast as it comes whether the page reads or not, so an unpaced writer that the page stopped
// reading filled both processes' memory by gigabytes and held the GTK thread. Numbers that
// vary, so that the deflated stream keeps flowing (blanks shrink a thousandfold).
void test_endless_reply(framework::App& app, framework::Invocation& invocation) {
    app.spawn_blocking([reply = std::move(invocation.reply)]() mutable {
        reply.resolve_written([](const framework::ReplyPut& put) {
            std::uint32_t state = 1;
            std::string piece;
            for (bool more = put("["); more; more = put(piece)) {
                piece.clear();
                while (piece.size() < 64 * 1024) {
                    state = state * 1664525u + 1013904223u;
                    piece += std::to_string(state) + ",";
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    });
}

void bench_floors(framework::App& app, framework::Invocation& invocation) {
    const auto& args = invocation.args();
    std::string path = text_arg(args, "path");
    bool import = args.is_object() && args.value("import", false);
    app.spawn_blocking([path, import, reply = std::move(invocation.reply)]() mutable {
        answer_json(reply, bridge_floors(path, import));
    });
}

void bench_gtk_stalls(framework::App&, framework::Invocation& invocation) {
    const auto& args = invocation.args();
    if (args.is_object() && args.value("start", false)) {
        framework::start_gtk_stall_probe();
        invocation.reply.resolve_null();
    } else {
        auto stalls = framework::stop_gtk_stall_probe();
        nlohmann::json gaps = nlohmann::json::array();
        for (const auto& [at, gap] : stalls.long_gaps) gaps.push_back({at, gap});
        invocation.reply.resolve({{"longestMs", stalls.longest_ms}, {"gaps", gaps}});
    }
}

void test_held_replies(framework::App& app, framework::Invocation& invocation) {
    auto count = app.held_reply_count();
    invocation.reply.resolve({{"held", count.held}, {"writing", count.writing}});
}

// GTK's dark preference as the native surfaces read it: {preferDark}.
void test_gtk_theme(framework::App& app, framework::Invocation& invocation) {
    invocation.reply.resolve({{"preferDark", app.prefers_dark_theme()}});
}

// GTK's own dialogs, seen and closed as a user would: [{title, currentFolder, currentName,
// save}], and {path} to choose (null: Cancel), answered once the dialog has closed.
void test_shown_dialogs(framework::App& app, framework::Invocation& invocation) {
    app.run_on_main([reply = std::move(invocation.reply)]() mutable {
        nlohmann::json shown = nlohmann::json::array();
        for (const auto& dialog : platform::shown_dialogs()) {
            shown.push_back({{"title", dialog.title},
                             {"currentFolder", dialog.current_folder},
                             {"currentName", dialog.current_name},
                             {"save", dialog.save}});
        }
        reply.resolve(shown);
    });
}

void test_close_dialog(framework::App& app, framework::Invocation& invocation) {
    const auto& args = invocation.args();
    std::optional<std::filesystem::path> path;
    if (args.is_object() && args.contains("path") && args["path"].is_string()) {
        path = args["path"].get<std::string>();
    }
    app.run_on_main([path = std::move(path), reply = std::move(invocation.reply)]() mutable {
        platform::close_shown_dialog(
            std::move(path), [reply](util::Status closed) mutable { answer(reply, closed); });
    });
}

// The workspace stand-in's addresses, which the page reads before its first render.
void test_workspace_settings(framework::App&, framework::Invocation& invocation) {
    nlohmann::json settings = nlohmann::json::object();
    for (const char* name : {"TOLVANE_WORKSPACE_URL", "TOLVANE_WEB_HOST_URL"}) {
        const char* value = std::getenv(name);
        settings[name] = value ? value : "";
    }
    invocation.reply.resolve_json(settings.dump());
}

void test_create_window(framework::App& app, framework::Invocation& invocation) {
    const auto& args = invocation.args();
    framework::WindowOptions options;
    options.label = text_arg(args, "label");
    options.url = text_arg(args, "url");
    options.title = options.label;
    auto created = app.create_window(options);
    if (created.ok()) {
        invocation.reply.resolve_null();
    } else {
        invocation.reply.reject(created.error());
    }
}

// A table of the command table's shape. Each test command answers by itself, but for the one
// that runs work through the pool's own wrapper.
constexpr CommandEntry AUTOMATION_COMMANDS[] = {
    {"__test_echo", Runs::MainThread, {}, nullptr, test_echo},
    {"__test_emit_from_worker", Runs::MainThread, {}, nullptr, test_emit_from_worker},
    {"__test_throw_on_pool", Runs::BlockingPool, "Test worker failed: ", test_throw_on_pool},
    {"__test_answer", Runs::MainThread, {}, nullptr, test_answer},
    {"__test_endless_reply", Runs::MainThread, {}, nullptr, test_endless_reply},
    {"__bench_floors", Runs::MainThread, {}, nullptr, bench_floors},
    {"__bench_gtk_stalls", Runs::MainThread, {}, nullptr, bench_gtk_stalls},
    {"__test_held_replies", Runs::MainThread, {}, nullptr, test_held_replies},
    {"__test_gtk_theme", Runs::MainThread, {}, nullptr, test_gtk_theme},
    {"__test_shown_dialogs", Runs::MainThread, {}, nullptr, test_shown_dialogs},
    {"__test_close_dialog", Runs::MainThread, {}, nullptr, test_close_dialog},
    {"__test_workspace_settings", Runs::MainThread, {}, nullptr, test_workspace_settings},
    {"__test_create_window", Runs::MainThread, {}, nullptr, test_create_window},
};

}  // namespace
#endif

bool dispatch_automation_command(framework::App& app, framework::Invocation& invocation) {
#if TOLVANE_AUTOMATION
    for (const auto& entry : AUTOMATION_COMMANDS) {
        if (entry.name == invocation.command) {
            run_command(app, invocation, entry);
            return true;
        }
    }
#else
    (void)app;
    (void)invocation;
#endif
    return false;
}

}  // namespace lib
