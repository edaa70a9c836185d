// The application's own scheme: the interface's embedded files, served only to its own host,
// with the content security policy on every page.
#include <libsoup/soup.h>

#include "framework/bridge_script.h"
#include "framework/gtk_app.h"

namespace framework {

// Serves a body already in memory by wrapping it in a stream for the overload below, which builds
// the response. The body is moved into a heap-allocated shared_ptr, so from then on its bytes are
// reached through owner.
void finish_scheme_request(WebKitURISchemeRequest* request, std::shared_ptr<const std::string> body,
                           guint status, const std::string& content_type, SchemeHeaders headers) {
    // The GBytes owns a share of the body: nothing is copied here.
    auto* owner = new std::shared_ptr<const std::string>(std::move(body));
    // The free function runs when the last reference to the GBytes goes. The stream holds a
    // reference of its own, so the unrefs at the end drop just this function's shares, and the
    // body lives as long as the stream needs it.
    GBytes* bytes = g_bytes_new_with_free_func(
        (*owner)->data(), (*owner)->size(),
        [](gpointer held) { delete static_cast<std::shared_ptr<const std::string>*>(held); },
        owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    finish_scheme_request(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), status,
                          content_type, headers);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The response takes its own reference to stream, so the caller must still release the one it
// holds.
void finish_scheme_request(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
                           guint status, const std::string& content_type, SchemeHeaders headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* all = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_set_content_type(all, content_type.c_str(), nullptr);
    for (const auto& [name, value] : headers) soup_message_headers_append(all, name, value);
    soup_message_headers_append(all, "X-Content-Type-Options", "nosniff");
    // This call takes ownership of the header block, which is why there is no unref for it here.
    webkit_uri_scheme_response_set_http_headers(response, all);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view text = uri != nullptr ? uri : "";
    std::string origin = std::string(APP_ORIGIN) + "/";
    if (text.substr(0, origin.size()) != origin && text != APP_ORIGIN) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host in %s", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Must come before the asset lookup, because serve_asset answers an unknown path with the
    // index page. True means the request has been taken care of.
    if (app->serve_large_payload(request, path != nullptr ? path : "")) return;
    auto served = serve_asset(app->context_.assets, path != nullptr ? path : "");
    if (!served.ok()) {
        GError* error =
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    finish_scheme_request(request, std::make_shared<const std::string>(std::move(served->bytes)),
                          200, served->content_type,
                          {{"Content-Security-Policy", app->csp_.c_str()}});
}

}  // namespace framework
