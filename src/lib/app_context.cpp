/*
 * Builds the framework::Context from constants compiled into the program, which an automation
 * build partly replaces from the environment. build_app_context drives the rest: it checks the
 * version, fills in the identity and the main window, then asks the helpers for the updater
 * settings, the reachable origins and the permission table. The updater settings come before the
 * origins, because the origins are partly derived from the endpoints in them. The permission table
 * is generated from MODULES, and the capabilities name its entries by their text, so the two must
 * stay in step.
 */
#include "lib/app_context.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "util/base64.h"
#include "util/semver.h"

namespace lib {

namespace {

constexpr std::string_view VERSION = TOLVANE_VERSION;

// The initializer_list doesn't own its elements. They last as long as MODULES because each entry
// is initialized in place; an entry built inside a function and returned from it would be left
// pointing at a dead array.
struct ModuleCommands {
    std::string_view module;
    std::initializer_list<std::string_view> commands;
};

// The framework's modules and plug-ins and the commands each one answers. The program adds
// no permissions of its own: its own commands are not subject to this table.
const ModuleCommands MODULES[] = {
    {"core", {}},
    {"core:app", {"version", "name", "app_show", "app_hide", "default_window_icon"}},
    {"core:event", {"listen", "unlisten", "emit", "emit_to"}},
    {"core:image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"core:menu", {"new", "append", "prepend", "insert", "remove", "popup", "set_as_app_menu"}},
    {"core:path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "basename"}},
    {"core:resources", {"close"}},
    {"core:tray", {"new", "set_icon", "set_menu", "set_tooltip", "set_visible"}},
    {"core:webview", {"create_webview", "webview_position", "webview_size", "set_webview_focus"}},
    {"core:window",
     {"create", "show", "hide", "close", "set_title", "set_size", "set_position", "set_focus",
      "minimize", "unminimize", "maximize", "is_visible", "center", "start_dragging"}},
    {"autostart", {"enable", "disable", "is_enabled"}},
    {"notification", {"notify", "is_permission_granted", "request_permission"}},
    {"process", {"exit", "restart"}},
    {"updater", {"check", "download", "install", "download_and_install"}},
};

// Turns a command name into its permission form: "download_and_install" becomes
// "download-and-install", which the "updates" capability names after "allow-".
std::string kebab(std::string_view command) {
    std::string out(command);
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

// The release build's settings; the automation build also takes them from the environment, so
// its tests can point it at a release host of their own.
nlohmann::ordered_json updater_settings() {
    std::string endpoints = TOLVANE_UPDATE_ENDPOINTS;
    std::string pubkey = TOLVANE_UPDATE_PUBKEY;
#if TOLVANE_AUTOMATION
    // An unset variable keeps the compiled value, but one set to an empty text replaces it, and
    // the endpoint list then comes out empty.
    if (const char* given = std::getenv("TOLVANE_UPDATE_ENDPOINTS")) endpoints = given;
    if (const char* given = std::getenv("TOLVANE_UPDATE_PUBKEY")) pubkey = given;
#endif
    auto list = nlohmann::ordered_json::array();
    std::size_t at = 0;
    while (at < endpoints.size()) {
        // Each pass takes one whitespace-separated word. For "a  b", the first covers 0 to 1, the
        // next search skips to 3 and, with no blank after it, ends at the text's size, 4. Trailing
        // blanks find no start and end the loop, so no empty endpoint is stored.
        auto start = endpoints.find_first_not_of(" \t\n", at);
        if (start == std::string::npos) break;
        auto end = endpoints.find_first_of(" \t\n", start);
        if (end == std::string::npos) end = endpoints.size();
        list.push_back(endpoints.substr(start, end - start));
        at = end;
    }
    return {{"endpoints", std::move(list)}, {"pubkey", std::move(pubkey)}};
}

// "https://host[:port]" of an address; nothing for text that is not an http(s) address.
std::optional<std::string> origin_of(std::string_view address) {
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = address.substr(0, scheme_end);
    if (scheme != "https" && scheme != "http") return std::nullopt;
    // The search starts past "://", or its own slashes would end the host. For "https" scheme_end
    // is 5 and the search begins at 8. With no path, query or fragment, host_end is npos and
    // substr keeps the whole address.
    const auto host_end = address.find_first_of("/?#", scheme_end + 3);
    const std::string_view origin = address.substr(0, host_end);
    // Nothing after "://" means there is no host, as with an empty host from sign_in_origin.
    if (origin.size() == scheme_end + 3) return std::nullopt;
    return std::string(origin);
}

// The provider's publishable key carries its sign-in host: "pk_<kind>_" and the Base64 of the
// host followed by "$".
std::optional<std::string> sign_in_origin(std::string_view key) {
    if (key.substr(0, 3) != "pk_") return std::nullopt;
    // Starting at 3 skips the underscore of "pk_" itself. With a four-letter kind the next one is
    // at 7, and the Base64 text begins at 8.
    const auto underscore = key.find('_', 3);
    if (underscore == std::string_view::npos) return std::nullopt;
    auto decoded = util::base64_decode(key.substr(underscore + 1));
    // The empty check must precede back(), which is undefined on an empty string.
    if (!decoded || decoded->empty() || decoded->back() != '$') return std::nullopt;
    decoded->pop_back();
    return origin_of("https://" + *decoded);
}

// Where the page may reach: the same addresses its own settings name. The automation build
// takes the workspace and web host from the environment, as the page's test settings do, and
// signs in at the workspace.
std::vector<std::string> remote_origins(const nlohmann::ordered_json& updater) {
    std::string workspace = TOLVANE_WORKSPACE_URL;
    std::string web_host = TOLVANE_WEB_HOST_URL;
    std::optional<std::string> sign_in = sign_in_origin(TOLVANE_SIGN_IN_KEY);
#if TOLVANE_AUTOMATION
    const char* given_workspace = std::getenv("TOLVANE_WORKSPACE_URL");
    const char* given_web_host = std::getenv("TOLVANE_WEB_HOST_URL");
    // Unlike the updater settings, an unset variable doesn't fall back to the compiled address
    // here: it becomes empty, and origin_of drops it below.
    workspace = given_workspace ? given_workspace : "";
    web_host = given_web_host ? given_web_host : "";
    sign_in.reset();
#endif
    std::vector<std::string> addresses = {workspace, web_host};
    if (sign_in) addresses.push_back(*sign_in);
    // `updater` is const, so the "endpoints" key must already exist: operator[] can't add it here.
    for (const auto& endpoint : updater["endpoints"]) addresses.push_back(endpoint);
    std::vector<std::string> origins;
    for (const auto& address : addresses) {
        auto origin = origin_of(address);
        // Addresses that differ only in path share one origin, which is kept once, at its first
        // position. Addresses without a valid origin are skipped.
        if (origin && std::find(origins.begin(), origins.end(), *origin) == origins.end()) {
            origins.push_back(std::move(*origin));
        }
    }
    return origins;
}

std::vector<framework::PermissionManifest> permission_table() {
    std::vector<framework::PermissionManifest> table;
    for (const auto& module : MODULES) {
        framework::PermissionManifest manifest;
        manifest.module = std::string(module.module);
        for (auto command : module.commands) {
            // Each command yields a pair: "listen" gives "allow-listen", with the command in the
            // first list, and "deny-listen", with it in the second. A module with no commands,
            // such as "core", still gets a manifest, with no permissions.
            manifest.permissions.push_back({"allow-" + kebab(command), {std::string(command)}, {}});
            manifest.permissions.push_back({"deny-" + kebab(command), {}, {std::string(command)}});
        }
        table.push_back(std::move(manifest));
    }
    return table;
}

}  // namespace

bool is_semantic_version(std::string_view text) {
    return util::parse_semantic_version(text).has_value();
}

framework::Context build_app_context(framework::AssetTable assets,
                                     std::span<const std::string_view> script_hashes) {
    if (!is_semantic_version(VERSION)) {
        throw std::runtime_error("the version " + std::string(VERSION) +
                                 " is not a semantic version");
    }
    framework::Context context;
    context.product_name = std::string(PRODUCT_NAME);
    context.version = std::string(VERSION);
    context.identifier = TOLVANE_BUNDLE_IDENTIFIER;

    framework::WindowOptions main;
    main.label = "main";
    main.url = "index.html";
    main.title = std::string(PRODUCT_NAME);
    main.width = 1100;
    main.height = 760;
    main.min_width = 820;
    main.min_height = 620;
    main.visible = false;  // the shell shows it, or keeps it hidden for a login-item launch
    main.theme = framework::WindowTheme::Dark;
    context.windows.push_back(main);

    context.package = {std::string(PRODUCT_NAME), std::string(VERSION), "Vorlan",
                       "Vorlan local metadata scanner", "vorlan-scanner"};
    context.plugins = {{"updater", updater_settings()}};
    // Reads the settings just stored, so the origins match the endpoints the updater is given,
    // overrides included. This must stay after the plugins assignment.
    context.remote_origins = remote_origins(context.plugins["updater"]);
    context.permissions = permission_table();
    // Each entry gives a name, window labels and permissions. "main" has to match the label set
    // above, and a permission is the module's name, a colon and the name made by permission_table:
    // "core:event" with "allow-listen". Renaming a command in MODULES means changing it here too.
    // The "menubar" label gets the event permissions but not the update ones.
    context.capabilities = {
        {"events", {"main", "menubar"}, {"core:event:allow-listen", "core:event:allow-unlisten"}},
        {"updates",
         {"main"},
         {"updater:allow-check", "updater:allow-download-and-install", "process:allow-restart"}},
    };
    context.assets = assets;
    context.window_icon_png = framework::embedded_window_icon();
    for (auto hash : script_hashes) {
        if (!hash.empty()) context.script_hashes.emplace_back(hash);
    }
    return context;
}

}  // namespace lib
