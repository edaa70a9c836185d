// Software updates: find a newer release at the configured addresses, download its archive,
// verify the archive's minisign signature against the configured key, and only then put the
// archive's executables in place of the running ones.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace framework::updater {

inline constexpr std::string_view CHECK_FAILED = "Update check failed: ";
inline constexpr std::string_view DOWNLOAD_FAILED = "Update download failed: ";
inline constexpr std::string_view SIGNATURE_INVALID = "Update signature is not valid: ";
inline constexpr std::string_view INSTALL_FAILED = "Update install failed: ";

inline constexpr std::string_view PLATFORM = "linux-x86_64";
inline constexpr std::uint64_t DOWNLOAD_CAP = 512ull << 20;

// The executables a release may carry, in the order they are put in place: the application
// last, so a failure leaves it the old one.
inline constexpr std::array<std::string_view, 2> INSTALLED_FILES = {"tolvane-quicklook",
                                                                    "vorlan_scanner"};
inline constexpr std::string_view REQUIRED_FILE = "vorlan_scanner";

struct Settings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // the Base64 line of a minisign public key
    // Plain http to 127.0.0.1, for the automation build's tests.
    bool loopback_http = false;
    std::uint64_t download_cap = DOWNLOAD_CAP;
    // A download that receives nothing for this long fails.
    std::chrono::milliseconds download_idle_timeout{60000};
    // Reads closer than this to the last "Progress" go out together in the next one.
    std::chrono::milliseconds progress_interval{50};
};

// The "endpoints" and "pubkey" entry of the configuration.
Settings settings_from_configuration(const nlohmann::ordered_json& entry);

// --- release documents -------------------------------------------------------------------
// {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url", "signature"}}}
struct Release {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;  // the text of the minisign signature file
};

// The reason when the address may not be fetched: https only (and loopback http when allowed).
std::optional<std::string> address_refusal(std::string_view address, bool loopback_http);

util::Result<Release> parse_release_document(std::string_view text, bool loopback_http);

// --- minisign signatures -------------------------------------------------------------------
struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// The key's Base64 line (the second line of a minisign .pub file).
util::Result<PublicKey> parse_public_key(std::string_view line);

// Answers the reason when `file` does not carry a valid signature by `key`: "the signature is
// malformed", "the key id does not match", "the signature does not verify" or "the trusted
// comment does not verify".
util::Status verify_signature(const PublicKey& key, std::string_view signature_text,
                              const std::filesystem::path& file);

// --- the check -----------------------------------------------------------------------------
// Asks the endpoints in turn within `timeout`; answers the first release document found, or
// none when it is not newer than `current_version`. Failures carry their whole message.
util::Result<std::optional<Release>> check(const Settings& settings,
                                           std::string_view current_version,
                                           std::chrono::milliseconds timeout);

// --- download and install -------------------------------------------------------------------
// The reason an installation folder is refused, before anything is downloaded.
std::optional<std::string> installation_folder_refusal(const std::filesystem::path& folder);

// Streams `url` into `file`, never holding it in memory. `started` gets the content length
// when the server gives one, `chunk` each read's length. Failures carry their whole message.
util::Status download(const Settings& settings, const std::string& url,
                      const std::filesystem::path& file,
                      const std::function<void(std::optional<std::uint64_t>)>& started,
                      const std::function<void(std::size_t)>& chunk);

using RenameFunction = std::function<int(const char* from, const char* to)>;

// Unpacks the archive (tar, plain or gzip) into `staging` and puts its executables in place
// in `folder`; any member other than the known executables fails before the folder changes.
// The old files are kept as hard links in `staging` until every rename has succeeded; a
// failed rename puts back those already replaced.
util::Status install_archive(const std::filesystem::path& archive,
                             const std::filesystem::path& staging,
                             const std::filesystem::path& folder, std::uint64_t cap,
                             const RenameFunction& rename_file = {});

using EventSink = std::function<void(const nlohmann::json& message)>;

// The name of every staging folder starts with this; the rest is random.
inline constexpr std::string_view STAGING_PREFIX = ".tolvane-update-";

// Removes the staging folders that earlier downloads left in `folder` (a killed download
// keeps its own, up to the download cap each). Whatever cannot be removed stays.
void remove_leftover_staging(const std::filesystem::path& folder);

// Refuses the folder, downloads into a staging folder inside it, verifies, installs, sends
// "Finished" and always removes the staging folder. Every byte received is counted in one
// "Progress" before verification starts.
util::Status download_and_install(const Settings& settings, const Release& release,
                                  const std::filesystem::path& folder, const EventSink& events);

}  // namespace framework::updater
