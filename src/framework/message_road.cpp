// The bridge's message road: an invocation posted by the page through the script message
// handler, checked (own top-level page, token), then handed to a plug-in or queued for the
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

Reply GtkApp::make_reply(const WindowRecord& record, WebKitScriptMessageReply* reply,
                         JSCContext* js) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    auto give = [reply, js](const std::string& envelope) {
        JSCValue* answer = jsc_value_new_string(js, envelope.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
    };
    // Answers come from any thread; WebKit is touched only on the GTK thread.
    auto send = [this, give, label = record.label, page = record.page](bool ok, std::string json) {
        if (json.size() > LARGE_PAYLOAD_BYTES) {
            // Never copied: the page reads it from the asset scheme.
            auto text = std::make_shared<const std::string>(std::move(json));
            run_on_main([this, give, label, page, ok, text = std::move(text)] {
                give(hold_reply(HeldReply{label, page, ok, text, nullptr}));
            });
            return;
        }
        std::string envelope =
            ok ? "{\"ok\":true,\"value\":" + json + "}" : "{\"ok\":false,\"error\":" + json + "}";
        run_on_main([give, envelope = std::move(envelope)] { give(envelope); });
    };
    auto send_written = [this, give, label = record.label, page = record.page](
                            const ReplyWriter& write) { write_reply(label, page, give, write); };
    return Reply(std::move(send), std::move(send_written));
}

void GtkApp::receive(WindowRecord& record, JSCValue* value, WebKitScriptMessageReply* raw_reply) {
    JSCContext* js = jsc_value_get_context(value);
    Reply reply = make_reply(record, raw_reply, js);
    // Only the application's own top-level pages may invoke: a page of another origin
    // never gets the bridge, and a frame without the token is refused here too.
    if (!jsc_value_is_array(value) || !own_page(record) || element_text(value, 0) != token_) {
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
