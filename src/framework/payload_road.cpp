// The bridge's large-payload road, through the asset scheme. A reply above the threshold is
// held under a one-time id and read by its own window as a streamed body; an argument above it
// is posted as the body of a request, read off the GTK thread and queued like any invocation.
// The checks are the message road's: the window's own page, the per-process token, and the
// window that invoked. Held replies go when read, and when their page or window goes.
#include <libsoup/soup.h>

#include "framework/bridge_script.h"
#include "framework/gtk_app.h"

namespace framework {

namespace {

constexpr const char* TOKEN_HEADER = "X-Tolvane-Token";
constexpr const char* COMMAND_HEADER = "X-Tolvane-Command";
constexpr int ANSWERED = 200;
constexpr int REJECTED = 422;
constexpr int REFUSED = 403;
constexpr int NOT_HELD = 404;
constexpr std::size_t BODY_CHUNK = std::size_t{1} << 20;

std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void finish_with_text(WebKitURISchemeRequest* request, int status,
                      std::shared_ptr<const std::string> text) {
    finish_scheme_request(request, std::move(text), static_cast<guint>(status), "application/json",
                          {{"Cache-Control", "no-store"}});
}

void refuse(WebKitURISchemeRequest* request, int status, std::string_view message) {
    finish_with_text(request, status, std::make_shared<const std::string>(json_string(message)));
}

std::string header(WebKitURISchemeRequest* request, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
    return value != nullptr ? value : "";
}

// Percent-decoded as bytes: a command name may hold any byte, NUL included.
std::optional<std::string> decoded(const std::string& text) {
    GBytes* bytes =
        g_uri_unescape_bytes(text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr);
    if (bytes == nullptr) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
    return out;
}

// Read where no window waits on it; the request's body is already whole in memory.
util::Result<std::string> read_body(GInputStream* body) {
    std::string text;
    if (body == nullptr) return text;
    for (;;) {
        std::size_t used = text.size();
        text.resize(used + BODY_CHUNK);
        GError* error = nullptr;
        gssize got = g_input_stream_read(body, text.data() + used, BODY_CHUNK, nullptr, &error);
        if (got < 0) {
            std::string message = error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            return util::fail("The invocation's argument could not be read: " + message);
        }
        text.resize(used + static_cast<std::size_t>(got));
        if (got == 0) return text;
    }
}

}  // namespace

bool GtkApp::own_page(const WindowRecord& record) const {
    const char* current = webkit_web_view_get_uri(record.view);
    std::string_view uri = current != nullptr ? current : "";
    std::string own_prefix = std::string(APP_ORIGIN) + "/";
    return uri.substr(0, own_prefix.size()) == own_prefix;
}

WindowRecord* GtkApp::find_by_view(WebKitWebView* view) {
    for (auto& [label, record] : windows_) {
        if (record->view == view) return record.get();
    }
    return nullptr;
}

std::string GtkApp::hold_reply(const std::string& label, std::uint64_t page, bool ok,
                               std::shared_ptr<const std::string> text) {
    WindowRecord* record = find(label);
    if (record == nullptr || record->page != page) {
        // Nobody is left to read it.
        return "{\"ok\":false,\"error\":" + json_string("The page that invoked has gone.") + "}";
    }
    gchar* uuid = g_uuid_string_random();
    std::string id(uuid);
    g_free(uuid);
    held_replies_.insert_or_assign(id, HeldReply{label, page, ok, std::move(text)});
    return "{\"held\":\"" + id + "\"}";
}

void GtkApp::drop_held_replies(std::string_view label) {
    std::erase_if(held_replies_, [&](const auto& held) { return held.second.label == label; });
}

std::size_t GtkApp::held_reply_count() {
    std::size_t count = 0;
    run_on_main_sync([&] { count = held_replies_.size(); });
    return count;
}

bool GtkApp::serve_payload_road(WebKitURISchemeRequest* request, std::string_view path) {
    if (path.substr(0, PAYLOAD_ROAD_PATH.size()) != PAYLOAD_ROAD_PATH) return false;
    path.remove_prefix(PAYLOAD_ROAD_PATH.size());
    WindowRecord* record = find_by_view(webkit_uri_scheme_request_get_web_view(request));
    if (record == nullptr || !own_page(*record) || header(request, TOKEN_HEADER) != token_) {
        refuse(request, REFUSED, NOT_OWN_PAGE_MESSAGE);
        return true;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    std::string_view verb = method != nullptr ? method : "GET";
    constexpr std::string_view REPLY = "reply/";
    if (verb == "POST" && path == "invoke") {
        receive_posted(request, *record);
    } else if (verb == "GET" && path.substr(0, REPLY.size()) == REPLY) {
        auto id = decoded(std::string(path.substr(REPLY.size())));
        serve_held_reply(request, *record, id ? *id : std::string());
    } else {
        refuse(request, NOT_HELD, "No such road: " + std::string(verb) + " " + std::string(path));
    }
    return true;
}

void GtkApp::serve_held_reply(WebKitURISchemeRequest* request, WindowRecord& record,
                              const std::string& id) {
    auto found = held_replies_.find(id);
    if (found == held_replies_.end()) {
        refuse(request, NOT_HELD, "Reply " + id + " was read already or never held.");
        return;
    }
    if (found->second.label != record.label || found->second.page != record.page) {
        refuse(request, REFUSED, "Reply " + id + " belongs to another page.");
        return;
    }
    // Dropped here at once: the response's stream holds the text until it is read.
    HeldReply held = std::move(found->second);
    held_replies_.erase(found);
    finish_with_text(request, held.ok ? ANSWERED : REJECTED, std::move(held.text));
}

Reply GtkApp::posted_reply(WebKitURISchemeRequest* request, const WindowRecord& record) {
    g_object_ref(request);
    return Reply(
        [this, request, label = record.label, page = record.page](bool ok, std::string json) {
            auto text = std::make_shared<const std::string>(std::move(json));
            run_on_main([this, request, label, page, ok, text = std::move(text)]() mutable {
                // A request of a page that has gone is not answered: WebKit ended it with the page.
                WindowRecord* record = find(label);
                if (record != nullptr && record->page == page) {
                    finish_with_text(request, ok ? ANSWERED : REJECTED, std::move(text));
                }
                g_object_unref(request);
            });
        });
}

void GtkApp::receive_posted(WebKitURISchemeRequest* request, WindowRecord& record) {
    Invocation invocation;
    invocation.window = record.label;
    invocation.reply = posted_reply(request, record);
    auto command = decoded(header(request, COMMAND_HEADER));
    if (!command) {
        invocation.reply.reject("The command name is not percent-encoded text.");
        return;
    }
    invocation.command = std::move(*command);
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    pool_.spawn([this, body, invocation = std::move(invocation)]() mutable {
        auto text = read_body(body);
        if (body != nullptr) g_object_unref(body);
        if (!text) {
            invocation.reply.reject(text.error());
            return;
        }
        invocation.args_text = std::move(*text);
        run_on_main([this, invocation = std::move(invocation)]() mutable {
            dispatch(std::move(invocation));
        });
    });
}

}  // namespace framework
