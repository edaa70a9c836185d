// The bridge's script-message transport: an invocation posted by the page through the script
// message handler, checked (own top-level page, token), then handed to a plug-in or queued for the
// command thread; its answer goes back as the message's reply.
#include "framework/bridge_script.h"
#include "framework/gtk_app.h"
#include "framework/js_text.h"

namespace framework {

gboolean GtkApp::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    record->app->receive(*record, value, reply);
    return TRUE;
}

std::string GtkApp::element_text(JSCValue* array, guint index) {
    // With its length: "start_scan\0x" is no start_scan, and a token cut at a NUL no token.
    return js_array_text(array, index);
}

// A whole number the page chose, 0 when there is none: only a number goes into the answer's
// script.
std::uint64_t GtkApp::element_id(JSCValue* array, guint index) {
    JSCValue* item = jsc_value_object_get_property_at_index(array, index);
    std::uint64_t id = 0;
    if (item != nullptr && jsc_value_is_number(item)) {
        double number = jsc_value_to_double(item);
        constexpr double LARGEST = 9007199254740991.0;  // 2^53 - 1: exact in a double
        if (number >= 1 && number <= LARGEST &&
            number == static_cast<double>(static_cast<std::uint64_t>(number))) {
            id = static_cast<std::uint64_t>(number);
        }
    }
    if (item != nullptr) g_object_unref(item);
    return id;
}

namespace {

// A reply is a value made in the context the message arrived in, which WebKit replaces once it
// has been idle for some seconds: answering in it after a command had held the command thread
// for 15 s crashed WebKit's allocator. So the message's reply is used only while fresh; a later
// answer goes as a script that hands the page its envelope under the id the page sent. A fresh
// reply is still the first choice: a script waits behind a streamed reply's data, a reply does
// not.
constexpr gint64 FRESH_REPLY_US = 4 * G_USEC_PER_SEC;

struct MessageReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* js = nullptr;
    gint64 arrived_us = 0;

    // With no value given, WebKit answers the message with undefined by itself.
    void release() {
        if (reply == nullptr) return;
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
        reply = nullptr;
        js = nullptr;
    }
    ~MessageReply() { release(); }
};

}  // namespace

Reply GtkApp::make_reply(const WindowRecord& record, WebKitScriptMessageReply* reply,
                         JSCContext* js, std::uint64_t answer_id) {
    // Touched on the GTK thread only.
    auto fresh = std::make_shared<MessageReply>();
    fresh->reply = webkit_script_message_reply_ref(reply);
    fresh->js = JSC_CONTEXT(g_object_ref(js));
    fresh->arrived_us = g_get_monotonic_time();
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, FRESH_REPLY_US / G_USEC_PER_SEC,
        [](gpointer data) {
            (*static_cast<std::shared_ptr<MessageReply>*>(data))->release();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<MessageReply>(fresh),
        [](gpointer data) { delete static_cast<std::shared_ptr<MessageReply>*>(data); });
    auto give = [this, fresh, label = record.label, page = record.page,
                 answer_id](const std::string& envelope) {
        if (fresh->reply != nullptr &&
            g_get_monotonic_time() - fresh->arrived_us < FRESH_REPLY_US) {
            JSCValue* answer = jsc_value_new_string(fresh->js, envelope.c_str());
            webkit_script_message_reply_return_value(fresh->reply, answer);
            g_object_unref(answer);
            fresh->release();
            return;
        }
        fresh->release();
        WindowRecord* target = find(label);
        if (target == nullptr || target->page != page) return;
        evaluate(*target, answer_script(answer_id, envelope));
    };
    // Answers come from any thread; WebKit is touched only on the GTK thread.
    auto send = [this, give, label = record.label, page = record.page](bool ok, std::string json) {
        if (json.size() > LARGE_PAYLOAD_BYTES) {
            // Never copied: the page reads it from the asset scheme.
            write_reply_text(label, page, ok, give, std::move(json));
            return;
        }
        std::string envelope =
            ok ? "{\"ok\":true,\"value\":" + json + "}" : "{\"ok\":false,\"error\":" + json + "}";
        run_on_main([give, envelope = std::move(envelope)] { give(envelope); });
    };
    auto send_written = [this, give, label = record.label,
                         page = record.page](const ReplyWriter& write) {
        write_reply(label, page, true, give, write);
    };
    return Reply(std::move(send), std::move(send_written));
}

void GtkApp::receive(WindowRecord& record, JSCValue* value, WebKitScriptMessageReply* raw_reply) {
    std::uint64_t answer_id = jsc_value_is_array(value) ? element_id(value, 3) : 0;
    Reply reply = make_reply(record, raw_reply, jsc_value_get_context(value), answer_id);
    // Only the application's own top-level pages may invoke: a page of another origin
    // never gets the bridge, and a frame without the token is refused here too.
    if (answer_id == 0 || !own_page(record) || element_text(value, 0) != token_) {
        reply.reject(NOT_OWN_PAGE_MESSAGE);
        return;
    }
    Invocation invocation;
    invocation.command = element_text(value, 1);
    invocation.args_text = element_text(value, 2);
    invocation.window = record.label;
    invocation.reply = std::move(reply);
    dispatch(std::move(invocation));
}

void GtkApp::dispatch(Invocation invocation) {
    if (invocation.args_text.empty() && !invocation.args_stream) invocation.args_text = "{}";
    constexpr std::string_view PLUGIN_PREFIX = "plugin:";
    if (invocation.command.substr(0, PLUGIN_PREFIX.size()) == PLUGIN_PREFIX) {
        if (invocation.args_stream) {
            // Gathered off the GTK thread: the rest of the argument arrives through it.
            pool_.spawn([this, invocation = std::move(invocation)]() mutable {
                if (auto gathered = invocation.gather_args(); !gathered) {
                    invocation.reply.reject(gathered.error());
                    return;
                }
                run_on_main([this, invocation = std::move(invocation)]() mutable {
                    handle_plugin_command(std::move(invocation));
                });
            });
            return;
        }
        handle_plugin_command(std::move(invocation));
        return;
    }
    {
        std::lock_guard lock(command_mutex_);  // guards the command queue
        command_queue_.push_back(std::move(invocation));
    }
    command_wake_.notify_one();
}

void GtkApp::handle_plugin_command(Invocation invocation) {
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
    std::string plugin_name = name.substr(PLUGIN_NAME_START, name.find('|') - PLUGIN_NAME_START);
    for (auto& plugin : plugins_) {
        if (plugin.name == plugin_name) {
            plugin.handle(*this, command, std::move(invocation));
            return;
        }
    }
    invocation.reply.reject("plugin " + plugin_name + " not found");
}

}  // namespace framework
