/*
 * Fetches an address with libsoup on the calling thread and passes the body on in pieces as it
 * arrives. HttpSession::get follows redirects in its own loop, tests the address of each hop
 * before sending to it, and hands the final body to the caller's callbacks; get_text builds on it
 * to gather a short body under a limit. A Watchdog runs beside this on a thread of its own and
 * shares only the GCancellable: once its deadline passes it cancels, the blocked send or read
 * returns an error, and fired() tells the caller that time ran out.
 */
#include "framework/updater_http.h"

#include <libsoup/soup.h>

#include <vector>

#include "framework/updater.h"

namespace framework::updater {

Watchdog::Watchdog(GCancellable* cancellable, std::chrono::milliseconds span, bool idle)
    : cancellable_(cancellable),
      span_(span),
      idle_(idle),
      deadline_(std::chrono::steady_clock::now() + span) {
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            // The wait can end early, and feed() moves deadline_ without a wake, so the clock is
            // compared with the current deadline_ again. With a span of 60 s and a feed at 50 s,
            // the wait ends at 60 s, finds the deadline at 110 s and sleeps on.
            if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline_ && !stop_) {
                // Set before the cancel, so code that fails because of the cancellation already
                // sees fired() as true.
                fired_ = true;
                g_cancellable_cancel(cancellable_);
                return;
            }
        }
    });
}

Watchdog::~Watchdog() {
    {
        // Changing stop_ under the lock keeps the thread from missing the wake between its test
        // and its sleep. After the join nothing here touches cancellable_, which must live until
        // then.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Watchdog::feed() {
    if (!idle_) return;
    std::lock_guard lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + span_;
}

HttpSession::HttpSession(bool loopback_http) : loopback_http_(loopback_http) {
    context_ = g_main_context_new();
    // The session's work is tied to this private context instead of the application's main loop.
    // The push is per thread, so the object has to be destroyed on the thread that made it.
    g_main_context_push_thread_default(context_);
    session_ = soup_session_new_with_options("user-agent", "Tolvane updater", nullptr);
}

HttpSession::~HttpSession() {
    g_object_unref(session_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

namespace {

constexpr int MAX_REDIRECTS = 10;

// Takes ownership of the error and frees it; the text is copied out first.
std::string error_text(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "failed";
    if (error != nullptr) g_error_free(error);
    return text;
}

bool is_redirect(guint status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

util::Status HttpSession::get(
    const std::string& url, GCancellable* cancellable,
    const std::function<util::Status(std::optional<std::uint64_t>)>& start,
    const std::function<util::Status(const char*, std::size_t)>& data) {
    std::string address = url;
    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    for (int hop = 0;; ++hop) {
        if (auto refusal = address_refusal(address, loopback_http_)) return util::fail(*refusal);
        message = soup_message_new("GET", address.c_str());
        if (message == nullptr) return util::fail("the address is not valid");
        // Left to itself libsoup would follow redirects internally, and the later hops would skip
        // address_refusal.
        soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
        GError* error = nullptr;
        stream = soup_session_send(session_, message, cancellable, &error);
        if (stream == nullptr) {
            g_object_unref(message);
            return util::fail(error_text(error));
        }
        guint status = soup_message_get_status(message);
        if (!is_redirect(status)) break;
        const char* location =
            soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
        std::string next;
        if (location != nullptr) {
            // Location may be relative, so it is resolved against the address just asked: "/b"
            // keeps the scheme and host. A missing or unreadable one leaves `next` empty.
            GUri* target =
                g_uri_parse_relative(soup_message_get_uri(message), location,
                                     static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
            if (target != nullptr) {
                char* text = g_uri_to_string(target);
                next = text;
                g_free(text);
                g_uri_unref(target);
            }
        }
        g_input_stream_close(stream, nullptr, nullptr);
        g_object_unref(stream);
        g_object_unref(message);
        if (next.empty()) return util::fail("a redirect names no valid address");
        // hop starts at 0, so the tenth redirect arrives with hop 9 and fails: at most ten
        // requests are sent.
        if (hop + 1 >= MAX_REDIRECTS) return util::fail("too many redirects");
        address = next;
    }

    auto finish = [&](util::Status status) {
        g_input_stream_close(stream, nullptr, nullptr);
        g_object_unref(stream);
        g_object_unref(message);
        return status;
    };
    guint status = soup_message_get_status(message);
    if (status < 200 || status > 299) {
        const char* reason = soup_message_get_reason_phrase(message);
        std::string text = "HTTP " + std::to_string(status);
        if (reason != nullptr && *reason != '\0') text += std::string(" ") + reason;
        return finish(util::fail(text));
    }
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    std::optional<std::uint64_t> length;
    // A chunked answer, for one, has no length to report, and `start` then gets none.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
        length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    }
    if (auto started = start(length); !started.ok()) return finish(std::move(started));
    std::vector<char> buffer(256 << 10);
    for (;;) {
        GError* error = nullptr;
        gssize got = g_input_stream_read(stream, buffer.data(), buffer.size(), cancellable, &error);
        if (got < 0) return finish(util::fail(error_text(error)));
        if (got == 0) break;
        if (auto taken = data(buffer.data(), static_cast<std::size_t>(got)); !taken.ok()) {
            return finish(std::move(taken));
        }
    }
    return finish({});
}

util::Result<std::string> HttpSession::get_text(const std::string& url, std::size_t limit,
                                                GCancellable* cancellable) {
    std::string body;
    auto too_large = [limit] {
        return util::fail("the answer is larger than " + std::to_string(limit) + " bytes");
    };
    auto status = get(
        url, cancellable,
        [&](std::optional<std::uint64_t> length) -> util::Status {
            if (length && *length > limit) return too_large();
            return {};
        },
        [&](const char* bytes, std::size_t size) -> util::Status {
            // Needed even after the length test above, since an answer may declare no length. A
            // body of exactly `limit` bytes passes.
            if (body.size() + size > limit) return too_large();
            body.append(bytes, size);
            return {};
        });
    if (!status.ok()) return std::move(status).take_error();
    return body;
}

}  // namespace framework::updater
