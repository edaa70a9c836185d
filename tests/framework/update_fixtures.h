// The updater tests' world: minisign keys and signatures made with libsodium, tar archives
// written with libarchive, and a release host on 127.0.0.1 (libsoup's server on a thread of
// its own).
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <libsoup/soup.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "util/base64.h"

namespace update_fixtures {

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes can be read back as
    // soon as the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A minisign key pair; the secret half lives only in the test's memory.
struct Signer {
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    // Random and independent of the key pair, so a test can give two different keys the same id.
    unsigned char key_id[8];

    Signer() {
        // Only a negative result is a failure; repeated initialisation returns 1, so a test may
        // create several signers.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(public_key, secret_key);
        randombytes_buf(key_id, sizeof key_id);
    }

    // Base64 of 42 bytes: the two-letter algorithm, 8 bytes of key id and the 32-byte public key.
    // That makes 56 characters without padding.
    std::string pubkey_line() const {
        std::string bytes = "Ed";
        bytes.append(reinterpret_cast<const char*>(key_id), 8);
        bytes.append(reinterpret_cast<const char*>(public_key), sizeof public_key);
        return util::base64_encode(bytes);
    }

    std::string detached(const std::string& message) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             secret_key);
        return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
    }

    // The four-line signature file of `file`: "ED" signs its BLAKE2b-512, "Ed" the bytes.
    std::string sign(const std::string& file, bool prehashed = true,
                     const std::string& trusted_comment = "timestamp:1 file:update") const {
        std::string message = file;
        if (prehashed) {
            // The largest output of crypto_generichash is 64 bytes, which is the BLAKE2b-512 that
            // the prehashed form signs.
            unsigned char hash[crypto_generichash_BYTES_MAX];
            crypto_generichash(hash, sizeof hash,
                               reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                               nullptr, 0);
            message.assign(reinterpret_cast<const char*>(hash), sizeof hash);
        }
        std::string signature = detached(message);
        std::string body = prehashed ? "ED" : "Ed";
        // The body is 74 bytes: 2 of algorithm, 8 of key id, 64 of signature. The key id is
        // outside what the signature covers.
        body.append(reinterpret_cast<const char*>(key_id), 8);
        body += signature;
        // The last line signs the 64 raw signature bytes followed by the comment's text, without
        // its `trusted comment: ` label. Changing the comment therefore breaks this line but not
        // the file's signature.
        return "untrusted comment: signature from the test key\n" + util::base64_encode(body) +
               "\ntrusted comment: " + trusted_comment + "\n" +
               util::base64_encode(detached(signature + trusted_comment)) + "\n";
    }
};

// Content is written only for regular files; link_target matters only together with a symlink
// type.
struct Member {
    std::string name;
    std::string content;
    unsigned type = AE_IFREG;
    std::string link_target = {};
};

// Builds the archive in memory. A member's size has to be set before its header is written,
// because the tar header records it ahead of the data.
inline std::string tar_archive(const std::vector<Member>& members, bool gzip = true) {
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    if (gzip) archive_write_add_filter_gzip(writer);
    // Bounds the finished archive at 8 MiB, which leaves room for the 4 MiB plain tar of the
    // progress test.
    std::vector<char> buffer(8 << 20);
    size_t used = 0;
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (const auto& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.name.c_str());
        archive_entry_set_filetype(entry, member.type);
        // Deliberately not executable, so the mode of an installed file cannot have come from the
        // archive.
        archive_entry_set_perm(entry, 0600);
        if (!member.link_target.empty()) {
            archive_entry_set_symlink(entry, member.link_target.c_str());
        }
        archive_entry_set_size(entry, member.type == AE_IFREG ? member.content.size() : 0);
        archive_write_header(writer, entry);
        if (member.type == AE_IFREG) {
            archive_write_data(writer, member.content.data(), member.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    // `used` is final only after the close above, which flushes the compressor and the
    // end-of-archive blocks.
    return std::string(buffer.data(), used);
}

// A release host: answers by path, counts requests, can hold an answer forever.
class ReleaseHost {
  public:
    // Tests fill this by position, so the order of the fields matters: `{302, "", false, false,
    // address}` is a redirect.
    struct Route {
        guint status = 200;
        std::string body = {};
        bool chunked = false;       // no Content-Length
        bool hold = false;          // never answer
        std::string location = {};  // a redirect
    };

    ReleaseHost() {
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] {
            context_ = g_main_context_new();
            // The server attaches its sockets to the thread's default context, so this has to come
            // before it starts to listen; otherwise loop_ would not serve them.
            g_main_context_push_thread_default(context_);
            loop_ = g_main_loop_new(context_, FALSE);
            server_ = soup_server_new(nullptr, nullptr);
            soup_server_add_handler(server_, nullptr, &ReleaseHost::handle, this, nullptr);
            // Port 0 lets the system choose a free one, which is then read back from the server's
            // address. Tests running side by side do not collide.
            soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
            GSList* uris = soup_server_get_uris(server_);
            port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            ready.set_value();
            g_main_loop_run(loop_);
            for (auto* held : held_) soup_server_message_unpause(held);
            soup_server_disconnect(server_);
            g_object_unref(server_);
            g_main_loop_unref(loop_);
            g_main_context_pop_thread_default(context_);
            g_main_context_unref(context_);
        });
        // After this the port is known, so url() works as soon as the constructor returns.
        ready.get_future().wait();
    }
    ~ReleaseHost() {
        // The quit goes through the server's context, and the join below keeps the members alive
        // until the thread has stopped using them.
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void route(const std::string& path, Route route) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(route);
    }
    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        // Asking about a path that was never requested inserts a zero and returns it.
        return counts_[path];
    }

  private:
    // Registered without a path, so it answers for the whole host. It runs on the server's thread
    // while tests call route() and requests() from theirs.
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                       gpointer data) {
        auto* host = static_cast<ReleaseHost*>(data);
        Route route;
        {
            std::lock_guard lock(host->mutex_);
            // Counted before the lookup, so unknown and held paths count as requests too.
            host->counts_[path]++;
            auto found = host->routes_.find(path);
            if (found == host->routes_.end()) {
                soup_server_message_set_status(message, 404, nullptr);
                return;
            }
            // A copy, so that the lock is not held while answering and a test may replace the
            // route meanwhile.
            route = found->second;
        }
        if (route.hold) {
            soup_server_message_pause(message);
            // Kept so that the thread can unpause it at shutdown; until then the client sees an
            // open connection and no answer.
            host->held_.push_back(message);
            return;
        }
        soup_server_message_set_status(message, route.status, nullptr);
        auto* headers = soup_server_message_get_response_headers(message);
        if (!route.location.empty()) {
            soup_message_headers_replace(headers, "Location", route.location.c_str());
        }
        if (route.chunked) soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        // The body belongs to the local Route, which is gone after the return, hence the copy.
        soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY,
                                         route.body.data(), route.body.size());
        if (route.chunked) {
            // A chunked body has no stated length, so its end must be marked explicitly.
            soup_message_body_complete(soup_server_message_get_response_body(message));
        }
    }

    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::mutex mutex_;  // guards routes_ and counts_
    std::map<std::string, Route> routes_;
    std::map<std::string, int> counts_;
    std::vector<SoupServerMessage*> held_;  // the server thread's alone
};

}  // namespace update_fixtures
