/*
 * Looks for a newer release and installs it into a given folder. The check asks the endpoints in
 * order and lets the first valid release document decide. An installation makes a staging folder
 * inside the target, streams the archive into it, verifies the signature with the configured key
 * and only then unpacks; the staging folder is removed however that ends. Failures travel back as
 * result values, while progress goes out through the event sink.
 */
#include "framework/updater.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdlib.h>
#include <unistd.h>

#include "framework/plugins.h"
#include "framework/updater_http.h"
#include "util/os_error.h"
#include "util/semver.h"

namespace framework::updater {

namespace {

constexpr std::size_t DOCUMENT_LIMIT = 1 << 20;

// The shift drops the remainder: 1,572,864 bytes read as "1 MiB".
std::string mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// Watchdog and HttpSession calls are given the bare handle, so this must be declared before them
// and outlive them.
struct Cancellable {
    GCancellable* handle = g_cancellable_new();
    ~Cancellable() { g_object_unref(handle); }
};

// A missing member and a null one count alike: a failure when required, otherwise an empty text. A
// value of another type fails even when the member is optional. An empty text passes, so callers
// check the content themselves.
util::Result<std::string> text_field(const nlohmann::json& object, const char* key, bool required) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        if (required) return util::fail(std::string("\"") + key + "\" is missing");
        return std::string();
    }
    if (!found->is_string()) return util::fail(std::string("\"") + key + "\" is not a text");
    return found->get<std::string>();
}

}  // namespace

// Entries of the wrong type are passed over without an error; check later reports an empty
// endpoint list or key. The order of the endpoints is kept because check tries them in that order.
Settings settings_from_configuration(const nlohmann::ordered_json& entry) {
    Settings settings;
    if (!entry.is_object()) return settings;
    if (auto endpoints = entry.find("endpoints");
        endpoints != entry.end() && endpoints->is_array()) {
        for (const auto& endpoint : *endpoints) {
            if (endpoint.is_string() && !endpoint.get<std::string>().empty()) {
                settings.endpoints.push_back(endpoint.get<std::string>());
            }
        }
    }
    if (auto key = entry.find("pubkey"); key != entry.end() && key->is_string()) {
        settings.pubkey = key->get<std::string>();
    }
    return settings;
}

std::optional<std::string> address_refusal(std::string_view address, bool loopback_http) {
    GUri* uri = g_uri_parse(std::string(address).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return "the address is not valid";
    // Copied before the unref, because the getters return pointers into the GUri.
    std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    if (g_ascii_strcasecmp(scheme.c_str(), "https") == 0 && !host.empty()) return std::nullopt;
    if (loopback_http && g_ascii_strcasecmp(scheme.c_str(), "http") == 0 && host == "127.0.0.1") {
        return std::nullopt;
    }
    return "only https addresses are allowed";
}

util::Result<Release> parse_release_document(std::string_view text, bool loopback_http) {
    // The last argument turns exceptions off, so broken text comes back as a discarded value.
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) return util::fail("it is not JSON");
    if (!document.is_object()) return util::fail("it is not an object");
    Release release;
    auto version = text_field(document, "version", true);
    if (!version.ok()) return std::move(version).take_error();
    // check relies on this test when it parses the version again and uses the result without
    // looking.
    if (!util::parse_semantic_version(*version)) {
        return util::fail("\"version\" is not a semantic version");
    }
    release.version = *version;
    auto notes = text_field(document, "notes", false);
    if (!notes.ok()) return std::move(notes).take_error();
    release.notes = *notes;
    auto date = text_field(document, "pub_date", false);
    if (!date.ok()) return std::move(date).take_error();
    release.pub_date = *date;

    auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object()) {
        return util::fail("\"platforms\" is missing");
    }
    // Only the entry for this platform is examined; mistakes in the others do not spoil the
    // document.
    auto platform = platforms->find(std::string(PLATFORM));
    if (platform == platforms->end() || !platform->is_object()) {
        return util::fail("it offers nothing for " + std::string(PLATFORM));
    }
    auto url = text_field(*platform, "url", true);
    if (!url.ok()) return std::move(url).take_error();
    if (auto refusal = address_refusal(*url, loopback_http)) {
        return util::fail("\"url\": " + *refusal);
    }
    release.url = *url;
    auto signature = text_field(*platform, "signature", true);
    if (!signature.ok()) return std::move(signature).take_error();
    release.signature = *signature;
    return release;
}

// An empty optional means that nothing newer is offered; a failure means that no endpoint gave a
// usable answer, the time ran out or the settings do not allow a check.
util::Result<std::optional<Release>> check(const Settings& settings,
                                           std::string_view current_version,
                                           std::chrono::milliseconds timeout) {
    auto failed = [](std::string reason) { return util::fail(std::string(CHECK_FAILED) + reason); };
    if (settings.endpoints.empty()) return util::fail(std::string(NO_UPDATE_ENDPOINTS));
    // Without a key nothing could be verified: such a build offers no update at all.
    if (settings.pubkey.empty()) return failed("no update key is configured.");
    if (auto key = parse_public_key(settings.pubkey); !key.ok()) return failed(key.error() + ".");
    auto current = util::parse_semantic_version(current_version);
    if (!current) return failed("the running version is not a semantic version.");

    Cancellable cancellable;
    // One watchdog spans the whole loop and is not fed, so the timeout bounds all endpoints
    // together.
    Watchdog watchdog(cancellable.handle, timeout, false);
    HttpSession session(settings.loopback_http);
    std::string failures;
    for (const auto& endpoint : settings.endpoints) {
        auto note = [&failures, &endpoint](const std::string& reason) {
            if (!failures.empty()) failures += "; ";
            failures += endpoint + ": " + reason;
        };
        auto text = session.get_text(endpoint, DOCUMENT_LIMIT, cancellable.handle);
        // Asked before the result is looked at: a cancelled request would otherwise be noted as
        // this endpoint's failure, and the loop would go on with a handle already cancelled.
        if (watchdog.fired()) {
            return failed("timed out after " + std::to_string(timeout.count()) + " ms.");
        }
        if (!text.ok()) {
            note(text.error());
            continue;
        }
        auto release = parse_release_document(*text, settings.loopback_http);
        if (!release.ok()) {
            note("the release document is not valid: " + release.error());
            continue;
        }
        auto offered = util::parse_semantic_version(release->version);
        // An equal or older version ends the check as well: with 1.2.0 running and 1.2.0 offered,
        // the later endpoints are not asked.
        if (util::compare_semantic_versions(*offered, *current) <= 0) {
            return std::optional<Release>();
        }
        return std::optional<Release>(std::move(release.value()));
    }
    return failed(failures);
}

util::Status download(const Settings& settings, const std::string& url,
                      const std::filesystem::path& file,
                      const std::function<void(std::optional<std::uint64_t>)>& started,
                      const std::function<void(std::size_t)>& chunk) {
    auto failed = [](std::string reason) {
        return util::fail(std::string(DOWNLOAD_FAILED) + reason);
    };
    // O_EXCL makes an existing file or link an error, so the caller must name a fresh path. A
    // failed download leaves its partial file behind; download_and_install removes it with the
    // staging folder.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed("could not write " + file.string() + ": " + util::os_error_text(errno));
    const std::string too_large = "larger than " + mebibytes(settings.download_cap);
    Cancellable cancellable;
    std::uint64_t received = 0;
    util::Status status;
    bool timed_out = false;
    {
        Watchdog watchdog(cancellable.handle, settings.download_idle_timeout, true);
        HttpSession session(settings.loopback_http);
        status = session.get(
            url, cancellable.handle,
            [&](std::optional<std::uint64_t> length) -> util::Status {
                // Refuses early, before started is called. The length may be absent, so the bytes
                // received are counted against the cap too.
                if (length && *length > settings.download_cap) return util::fail(too_large);
                started(length);
                return {};
            },
            [&](const char* bytes, std::size_t size) -> util::Status {
                watchdog.feed();
                // The write loop counts size down to 0, and chunk needs the full figure
                // afterwards.
                const std::size_t length = size;
                received += size;
                // Tested before the write, so the file never grows past the cap; exactly the cap
                // is still accepted.
                if (received > settings.download_cap) return util::fail(too_large);
                while (size > 0) {
                    // write may take only a part: of 65,536 bytes it may store 40,000, and the
                    // next round continues with the other 25,536.
                    ssize_t put = ::write(fd, bytes, size);
                    if (put < 0 && errno == EINTR) continue;
                    if (put <= 0) return util::fail(util::os_error_text(errno));
                    bytes += put;
                    size -= static_cast<std::size_t>(put);
                }
                chunk(length);
                return {};
            });
        timed_out = watchdog.fired();
    }
    ::close(fd);
    // Comes before the status, which after a timeout would only tell of the cancelled transfer and
    // not why it was cancelled.
    if (timed_out) {
        return failed("nothing arrived for " +
                      std::to_string(settings.download_idle_timeout.count()) + " ms.");
    }
    if (!status.ok()) return failed(status.error());
    return {};
}

// Clears what a run that was killed before its own cleanup left behind. It does its best: a folder
// that cannot be listed or an item that cannot be removed is passed over.
void remove_leftover_staging(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator items(folder, error);
    if (error) return;
    for (const auto& item : items) {
        const std::string name = item.path().filename().string();
        if (name.rfind(STAGING_PREFIX, 0) != 0) continue;
        // A link of that name goes as the link, never what it points to.
        std::error_code ignored;
        std::filesystem::remove_all(item.path(), ignored);
    }
}

util::Status download_and_install(const Settings& settings, const Release& release,
                                  const std::filesystem::path& folder, const EventSink& events) {
    if (auto refusal = installation_folder_refusal(folder)) {
        return util::fail(std::string(INSTALL_FAILED) + *refusal);
    }
    // Tested before anything is deleted or fetched, so an unusable key costs no download.
    auto key = parse_public_key(settings.pubkey);
    if (!key.ok()) return util::fail(std::string(SIGNATURE_INVALID) + key.error());

    remove_leftover_staging(folder);
    std::string pattern = (folder / (std::string(STAGING_PREFIX) + "XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's in pattern, which is why staging is taken from
    // it only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return util::fail(std::string(INSTALL_FAILED) + folder.string() + " is not writable");
    }
    const std::filesystem::path staging = pattern;
    // Set up as soon as the folder exists, so that each later return, success included, removes
    // it.
    struct Remove {
        std::filesystem::path path;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } remove{staging};

    // A fast download reads hundreds of times a second, and each message is a script the page
    // runs and a wait for the GTK thread: reads in quick succession travel together.
    using Clock = std::chrono::steady_clock;
    // The first read is sent at once because last_sent is empty. With an interval of 100 ms and
    // reads of 10 bytes at 0, 30, 60 and 110 ms, the page gets 10 and then 30.
    std::uint64_t unsent = 0;
    std::optional<Clock::time_point> last_sent;
    auto send_progress = [&] {
        if (unsent == 0) return;
        events({{"event", "Progress"}, {"data", {{"chunkLength", unsent}}}});
        unsent = 0;
        last_sent = Clock::now();
    };
    const auto archive = staging / "update.archive";
    auto downloaded = download(
        settings, release.url, archive,
        [&](std::optional<std::uint64_t> length) {
            events({{"event", "Started"},
                    {"data", {{"contentLength", length ? nlohmann::json(*length) : nullptr}}}});
        },
        [&](std::size_t size) {
            unsent += size;
            if (!last_sent || Clock::now() - *last_sent >= settings.progress_interval) {
                send_progress();
            }
        });
    if (!downloaded.ok()) return downloaded;
    // Sends what the interval still held back, so that the chunk lengths add up to the whole
    // download.
    send_progress();
    // Nothing downloaded goes where it could run before this holds.
    if (auto verified = verify_signature(*key, release.signature, archive); !verified.ok()) {
        return util::fail(std::string(SIGNATURE_INVALID) + verified.error());
    }
    if (auto installed = install_archive(archive, staging, folder, settings.download_cap);
        !installed.ok()) {
        return installed;
    }
    // Tells of the completed installation, not of the end of the download; a bad signature or a
    // failed unpacking returns without it.
    events({{"event", "Finished"}});
    return {};
}

}  // namespace framework::updater
