// The bridge's large-payload transport, through the asset scheme. A reply above the threshold is
// held under a one-time id and read by its own window as a streamed body, deflated while its
// writer writes it, its long arrays in runs. An argument above it is posted in parts; the
// invocation starts with the first, and its command reads the parts as they arrive. The checks are
// the script-message transport's: the window's own page, the per-process token, and the window that
// invoked. Held replies and unfinished uploads go when read or answered, and when their page or
// window goes.
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "framework/bridge_script.h"
#include "framework/gtk_app.h"
#include "framework/reply_deflate.h"
#include "framework/reply_runs.h"

namespace framework {

namespace {

constexpr const char* TOKEN_HEADER = "X-Tolvane-Token";
constexpr const char* COMMAND_HEADER = "X-Tolvane-Command";
constexpr const char* UPLOAD_HEADER = "X-Tolvane-Upload";
constexpr const char* LENGTH_HEADER = "X-Tolvane-Length";
constexpr const char* LAST_HEADER = "X-Tolvane-Last";
constexpr const char* PART_HEADER = "X-Tolvane-Part";  // the part's number, the first's 0
// The page could not write the rest of the argument (its value threw): the command stops reading.
constexpr const char* ABANDON_HEADER = "X-Tolvane-Abandon";
constexpr int ANSWERED = 200;
constexpr int MORE = 202;
constexpr int REJECTED = 422;
constexpr int REFUSED = 403;
constexpr int NOT_HELD = 404;
constexpr std::size_t BODY_CHUNK = std::size_t{1} << 20;
// What a part that comes after its command's answer is told.
constexpr std::string_view ANSWERED_ALREADY = "The invocation was answered already.";
// What a part after one that could not be read is told; the answer goes to the earlier one.
constexpr std::string_view EARLIER_PART_FAILED = "An earlier part of the argument failed.";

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

std::string body_failure(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return "The invocation's argument could not be read: " + message;
}

// One part of an argument at once; WebKit holds it whole in memory, so this is a copy.
util::Result<std::string> read_body(GInputStream* body) {
    std::string text;
    if (body == nullptr) return text;
    for (;;) {
        std::size_t used = text.size();
        text.resize(used + BODY_CHUNK);
        GError* error = nullptr;
        gssize got = g_input_stream_read(body, text.data() + used, BODY_CHUNK, nullptr, &error);
        if (got < 0) return util::fail(body_failure(error));
        text.resize(used + static_cast<std::size_t>(got));
        if (got == 0) return text;
    }
}

// False once the reading end has gone (the page went, or its read was dropped).
bool send_all(int fd, std::string_view piece) {
    while (!piece.empty()) {
        ssize_t sent = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        piece.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string rejected_envelope(std::string_view message) {
    return "{\"ok\":false,\"error\":" + json_string(message) + "}";
}

}  // namespace

// One part of an argument, read a slice per turn of the GTK loop: WebKit's form-data stream
// hands over 8 MiB in 30-90 ms, and read at once here that held every window as long. Read and
// released on this thread: released on a pool thread, WebKit's body stream left WebKit's own
// heap corrupted once a large scan was posted.
struct PartRead {
    GtkApp* app;
    WebKitURISchemeRequest* request;  // holds a reference
    GInputStream* body;               // holds a reference
    std::string id;
    std::uint64_t page;
    std::size_t number;
    bool last;
    std::string text;
    std::size_t used = 0;
};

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

std::string GtkApp::hold_reply(HeldReply held) {
    WindowRecord* record = find(held.label);
    if (record == nullptr || record->page != held.page) {
        // Nobody is left to read it; a stream's writer stops at its next piece.
        return rejected_envelope("The page that invoked has gone.");
    }
    gchar* uuid = g_uuid_string_random();
    std::string id(uuid);
    g_free(uuid);
    held_replies_.insert_or_assign(id, std::move(held));
    return "{\"held\":\"" + id + "\"}";
}

int GtkApp::open_reply_stream(const std::string& label, std::uint64_t page, bool ok,
                              const std::function<void(const std::string&)>& give) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::string message = std::string("The reply could not be streamed: ") + g_strerror(errno);
        run_on_main([give, message] { give(rejected_envelope(message)); });
        return -1;
    }
    ::shutdown(ends[0], SHUT_WR);
    run_on_main([this, give, label, page, ok, read_end = ends[0]] {
        std::unique_ptr<GInputStream, GObjectUnref> stream(g_unix_input_stream_new(read_end, TRUE));
        give(hold_reply(HeldReply{label, page, ok, std::move(stream)}));
    });
    return ends[1];
}

void GtkApp::write_reply(const std::string& label, std::uint64_t page, bool ok,
                         const std::function<void(const std::string&)>& give,
                         const ReplyWriter& write) {
    // Small replies keep the script-message transport: a stream opens once the text passes the
    // threshold, and carries the text deflated, its long arrays cut into runs the page parses as
    // they come.
    ++replies_being_written_;
    std::string head;
    int fd = -1;
    std::optional<ReplyDeflater> deflater;
    std::optional<ReplyRuns> runs;
    bool gone = false;
    write([&](std::string_view piece) {
        if (gone) return false;
        if (runs) {
            gone = !runs->put(piece);
            return !gone;
        }
        head.append(piece);
        if (head.size() <= LARGE_PAYLOAD_BYTES) return true;
        fd = open_reply_stream(label, page, ok, give);
        if (fd < 0) {
            gone = true;
            return false;
        }
        deflater.emplace([fd](std::string_view out) { return send_all(fd, out); });
        runs.emplace([&deflater](std::string_view out) { return deflater->put(out); });
        gone = !runs->put(head);
        head = std::string();
        return !gone;
    });
    if (deflater) {
        if (!gone && runs->finish()) deflater->finish();
        ::close(fd);
    } else if (!gone) {
        std::string envelope =
            (ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":") + head + "}";
        run_on_main([give, envelope = std::move(envelope)] { give(envelope); });
    }
    --replies_being_written_;
}

void GtkApp::write_reply_text(const std::string& label, std::uint64_t page, bool ok,
                              const std::function<void(const std::string&)>& give,
                              std::string text) {
    // Deflated on the pool: the answering thread may be the command thread.
    pool_.spawn([this, label, page, ok, give, text = std::move(text)] {
        write_reply(label, page, ok, give, [&text](const ReplyPut& put) {
            for (std::string_view rest = text; !rest.empty();) {
                std::string_view piece = rest.substr(0, BODY_CHUNK);
                if (!put(piece)) return;
                rest.remove_prefix(piece.size());
            }
        });
    });
}

void GtkApp::drop_held_replies(std::string_view label) {
    std::erase_if(held_replies_, [&](const auto& held) { return held.second.label == label; });
    drop_uploads(label);
}

App::HeldReplyCount GtkApp::held_reply_count() {
    HeldReplyCount count;
    run_on_main_sync([&] { count.held = held_replies_.size(); });
    count.writing = replies_being_written_.load();
    return count;
}

bool GtkApp::serve_large_payload(WebKitURISchemeRequest* request, std::string_view path) {
    if (path.substr(0, LARGE_PAYLOAD_PATH.size()) != LARGE_PAYLOAD_PATH) return false;
    path.remove_prefix(LARGE_PAYLOAD_PATH.size());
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
    // Dropped here at once. Read while its writer writes; WebKit drops the stream, and so
    // stops the writer, when the page goes.
    HeldReply held = std::move(found->second);
    held_replies_.erase(found);
    finish_scheme_request(request, held.stream.get(), -1, held.ok ? ANSWERED : REJECTED,
                          "application/json",
                          {{"Cache-Control", "no-store"}, {REPLY_ENCODING_HEADER, REPLY_ENCODING}});
}

// Parts of one argument come as numbered POSTs: the first names the command and starts the
// invocation at once (in order of arrival), the later ones name its upload and may come before
// the one ahead of them is answered. Each part but the last is answered 202 with the upload's id
// once it is queued; the answer goes to the request that waits when it comes: the last part's,
// or the next part's when the command answered early.
void GtkApp::receive_posted(WebKitURISchemeRequest* request, WindowRecord& record) {
    std::string id = header(request, UPLOAD_HEADER);
    if (id.empty()) {
        auto command = decoded(header(request, COMMAND_HEADER));
        if (!command) {
            refuse(request, REJECTED, "The command name is not percent-encoded text.");
            return;
        }
        gchar* uuid = g_uuid_string_random();
        id = uuid;
        g_free(uuid);
        std::size_t expected = std::strtoull(header(request, LENGTH_HEADER).c_str(), nullptr, 10);
        auto stream = std::make_shared<ArgumentStream>(expected);
        Upload upload;
        upload.label = record.label;
        upload.page = record.page;
        upload.stream = stream;
        uploads_.insert_or_assign(id, std::move(upload));
        Invocation invocation;
        invocation.command = std::move(*command);
        invocation.window = record.label;
        invocation.args_stream = std::move(stream);
        invocation.reply = upload_reply(id);
        dispatch(std::move(invocation));
    }
    auto found = uploads_.find(id);
    if (found == uploads_.end()) {
        refuse(request, NOT_HELD, "Upload " + id + " was answered already or never begun.");
        return;
    }
    if (found->second.label != record.label || found->second.page != record.page) {
        refuse(request, REFUSED, "Upload " + id + " belongs to another page.");
        return;
    }
    bool last = header(request, LAST_HEADER) != "0";
    std::size_t number = std::strtoull(header(request, PART_HEADER).c_str(), nullptr, 10);
    // Its place is kept while it is read: a part's number is used once.
    if (number < found->second.next_part ||
        !found->second.read_parts.try_emplace(number, ReadPart{nullptr, std::string(), last})
             .second) {
        refuse(request, REJECTED, "Part " + std::to_string(number) + " came twice.");
        return;
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    g_object_ref(request);
    auto* read = new PartRead{this, request, body, id, record.page, number, last, {}};
    if (header(request, ABANDON_HEADER) == "1") {
        return part_read(read, util::fail("The invocation's argument was abandoned by its page."));
    }
    // Slices only where the stream can be polled on this thread; else GIO would read it on a
    // thread of its own.
    if (body == nullptr || !G_IS_POLLABLE_INPUT_STREAM(body) ||
        !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(body))) {
        return part_read(read, read_body(body));
    }
    read_part_slice(read);
}

void GtkApp::read_part_slice(PartRead* read) {
    read->text.resize(read->used + BODY_CHUNK);
    g_input_stream_read_async(
        read->body, read->text.data() + read->used, BODY_CHUNK, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* read = static_cast<PartRead*>(data);
            GError* error = nullptr;
            gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
            if (got < 0) return read->app->part_read(read, util::fail(body_failure(error)));
            read->used += static_cast<std::size_t>(got);
            if (got > 0) return read->app->read_part_slice(read);
            read->text.resize(read->used);
            read->app->part_read(read, std::move(read->text));
        },
        read);
}

void GtkApp::part_read(PartRead* read, util::Result<std::string> text) {
    std::unique_ptr<PartRead> done(read);
    if (done->body != nullptr) g_object_unref(done->body);
    auto found = uploads_.find(done->id);
    // Answered meanwhile, or gone with its page: nobody reads the rest.
    if (found == uploads_.end()) {
        refuse_late_part(done->request, done->page);
        g_object_unref(done->request);
        return;
    }
    found->second.read_parts.insert_or_assign(done->number,
                                              ReadPart{done->request, std::move(text), done->last});
    hand_over_parts(done->id);
}

// One part at a time, on the pool: the stream's push waits while the command's reader is behind.
void GtkApp::hand_over_parts(const std::string& id) {
    auto found = uploads_.find(id);
    if (found == uploads_.end()) return;
    Upload& upload = found->second;
    auto next = upload.read_parts.find(upload.next_part);
    if (upload.handing_over || next == upload.read_parts.end() || next->second.request == nullptr) {
        return;
    }
    ReadPart part = std::move(next->second);
    upload.read_parts.erase(next);
    ++upload.next_part;
    upload.handing_over = true;
    pool_.spawn([this, request = part.request, text = std::move(part.text), id, last = part.last,
                 stream = upload.stream, page = upload.page]() mutable {
        if (!text) {
            stream->fail(text.error());
        } else {
            stream->push(std::move(*text));
            if (last) stream->finish();
        }
        run_on_main([this, request, id, page, waits = last || !text.ok()] {
            auto found = uploads_.find(id);
            if (found == uploads_.end()) {
                refuse_late_part(request, page);
            } else {
                found->second.handing_over = false;
                part_arrived(request, found, waits);
                hand_over_parts(id);
            }
            g_object_unref(request);
        });
    });
}

void GtkApp::part_arrived(WebKitURISchemeRequest* request,
                          std::map<std::string, Upload, std::less<>>::iterator found, bool waits) {
    Upload& upload = found->second;
    if (upload.answer) {
        finish_with_text(request, upload.answer->first ? ANSWERED : REJECTED,
                         std::move(upload.answer->second));
        end_upload(found, false);
    } else if (waits && upload.waiting != nullptr) {
        // A part before this one failed and waits for the command's answer already.
        refuse(request, REJECTED, EARLIER_PART_FAILED);
    } else if (waits) {
        upload.waiting = request;
        g_object_ref(request);
    } else {
        finish_with_text(request, MORE,
                         std::make_shared<const std::string>(json_string(found->first)));
    }
}

Reply GtkApp::upload_reply(const std::string& id) {
    return Reply([this, id](bool ok, std::string json) {
        auto text = std::make_shared<const std::string>(std::move(json));
        run_on_main([this, id, ok, text = std::move(text)]() mutable {
            auto found = uploads_.find(id);
            if (found == uploads_.end()) return;
            Upload& upload = found->second;
            // Whatever is still coming goes unread.
            upload.stream->close_reader();
            if (upload.waiting == nullptr) {
                upload.answer.emplace(ok, std::move(text));
                return;
            }
            finish_with_text(upload.waiting, ok ? ANSWERED : REJECTED, std::move(text));
            g_object_unref(upload.waiting);
            upload.waiting = nullptr;
            end_upload(found, false);
        });
    });
}

void GtkApp::end_upload(std::map<std::string, Upload, std::less<>>::iterator upload,
                        bool page_gone) {
    // A part still being read is refused when its reading ends.
    for (auto& [number, part] : upload->second.read_parts) {
        if (part.request == nullptr) continue;
        if (!page_gone) refuse(part.request, NOT_HELD, ANSWERED_ALREADY);
        g_object_unref(part.request);
    }
    if (upload->second.waiting != nullptr) g_object_unref(upload->second.waiting);
    uploads_.erase(upload);
}

void GtkApp::refuse_late_part(WebKitURISchemeRequest* request, std::uint64_t page) {
    WindowRecord* record = find_by_view(webkit_uri_scheme_request_get_web_view(request));
    if (record != nullptr && record->page == page) {
        refuse(request, NOT_HELD, ANSWERED_ALREADY);
    }
}

void GtkApp::drop_uploads(std::string_view label) {
    for (auto upload = uploads_.begin(); upload != uploads_.end();) {
        auto next = std::next(upload);
        if (upload->second.label == label) {
            upload->second.stream->fail("The page that invoked has gone.");
            end_upload(upload, true);
        }
        upload = next;
    }
}

}  // namespace framework
