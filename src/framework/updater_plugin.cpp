// The plug-in "updater": "check" holds the release it found under a handle (rid) that
// "download_and_install" takes back with the page's progress channel. Both run on the
// blocking pool; the GTK thread only hands them over.
#include <atomic>
#include <map>
#include <mutex>

#include "framework/channel.h"
#include "framework/plugins.h"
#include "framework/updater.h"

namespace framework {

namespace {

constexpr std::chrono::milliseconds DEFAULT_CHECK_TIMEOUT{30000};

// Shared by the plug-in's two callbacks and the tasks they start, so it lives until the last of
// them ends. Commands read options and settings without the lock, so these must not change once
// commands run.
struct UpdaterState {
    UpdaterOptions options;
    updater::Settings settings;
    std::mutex mutex;  // guards releases and next_rid
    std::map<std::uint64_t, updater::Release> releases;
    std::uint64_t next_rid = 1;
    std::atomic<bool> installing{false};
};

// Without a configured folder, updates go where the running executable was found at start.
std::filesystem::path installation_folder(const UpdaterOptions& options) {
    if (!options.folder.empty()) return options.folder;
    return std::filesystem::path(executable_path_at_start()).parent_path();
}

void check_command(App& app, const std::shared_ptr<UpdaterState>& state, Invocation invocation) {
    auto timeout = DEFAULT_CHECK_TIMEOUT;
    const auto& args = invocation.args();
    // A missing or null timeout keeps the default. Otherwise whole numbers from 1 to 86400000 (24
    // hours) pass; negative and fractional ones fail the type test, which comes first so that the
    // conversions after it are valid.
    if (args.is_object() && args.contains("timeout") && !args["timeout"].is_null()) {
        const auto& given = args["timeout"];
        if (!given.is_number_unsigned() || given.get<std::uint64_t>() == 0 ||
            given.get<std::uint64_t>() > 24ull * 3600 * 1000) {
            invocation.reply.reject(std::string(updater::CHECK_FAILED) +
                                    "the timeout is not a number of milliseconds.");
            return;
        }
        timeout = std::chrono::milliseconds(given.get<std::uint64_t>());
    }
    app.spawn_blocking([state, timeout, reply = invocation.reply]() mutable {
        auto found = updater::check(state->settings, state->options.current_version, timeout);
        if (!found.ok()) {
            reply.reject(found.error());
            return;
        }
        if (!found->has_value()) {
            reply.resolve_null();
            return;
        }
        const auto& release = **found;
        std::uint64_t rid = 0;
        {
            // The lock is taken only after the network work, so a slow check does not hold up
            // other commands. Each release found gets a fresh rid, even when an earlier check
            // found the same one.
            std::lock_guard lock(state->mutex);
            rid = state->next_rid++;
            state->releases[rid] = release;
        }
        reply.resolve({{"rid", rid},
                       {"version", release.version},
                       {"currentVersion", state->options.current_version},
                       {"date", release.pub_date.empty() ? nlohmann::json(nullptr)
                                                         : nlohmann::json(release.pub_date)},
                       {"body", release.notes}});
    });
}

void install_command(App& app, const std::shared_ptr<UpdaterState>& state, Invocation invocation) {
    const auto& args = invocation.args();
    auto fail = [&invocation](std::string_view reason) {
        invocation.reply.reject(std::string(updater::INSTALL_FAILED) + std::string(reason));
    };
    std::optional<updater::Release> release;
    if (args.is_object() && args.contains("rid") && args["rid"].is_number_unsigned()) {
        // The release is copied out and its entry stays, so the page can use the same rid again
        // after a failed install.
        std::lock_guard lock(state->mutex);
        auto found = state->releases.find(args["rid"].get<std::uint64_t>());
        if (found != state->releases.end()) release = found->second;
    }
    // A missing, mistyped or unknown rid ends here.
    if (!release) return fail("the update is no longer available");
    // Progress is optional: without a usable channel id the install runs and its events are
    // dropped.
    std::optional<ChannelSender> channel;
    if (args.contains("onEvent")) {
        if (auto id = channel_id(args["onEvent"])) channel.emplace(app, invocation.window, *id);
    }
    // Testing and setting in one step lets just one of two simultaneous commands through. It comes
    // after the other refusals because only the task below clears the flag; a return between the
    // two would block later installs.
    if (state->installing.exchange(true)) return fail("another update is being installed");
    app.spawn_blocking(
        [state, release = std::move(*release), channel, reply = invocation.reply]() mutable {
            auto sink = [&channel](const nlohmann::json& message) {
                if (channel) channel->send(message);
            };
            auto status = updater::download_and_install(state->settings, release,
                                                        installation_folder(state->options), sink);
            // Cleared before the reply, so a page that starts another install on receiving it is
            // not refused.
            state->installing = false;
            if (status.ok()) {
                reply.resolve_null();
            } else {
                reply.reject(status.error());
            }
        });
}

}  // namespace

Plugin updater_plugin(UpdaterOptions options) {
    auto state = std::make_shared<UpdaterState>();
    state->options = std::move(options);
    Plugin plugin;
    plugin.name = "updater";
    plugin.configure = [state](const nlohmann::ordered_json& given) {
        state->settings = updater::settings_from_configuration(given);
        // Must follow the line above, which replaces the settings as a whole: this flag comes from
        // the options, not from the configuration.
        state->settings.loopback_http = state->options.loopback_http;
        // Done while configuring because a running download's staging folder carries the same
        // prefix; cleaning up belongs before the first install.
        updater::remove_leftover_staging(installation_folder(state->options));
    };
    plugin.handle = [state](App& app, const std::string& command, Invocation invocation) {
        if (command == "check") {
            check_command(app, state, std::move(invocation));
        } else if (command == "download_and_install") {
            install_command(app, state, std::move(invocation));
        } else {
            invocation.reply.reject("Command plugin:updater|" + command + " not found");
        }
    };
    return plugin;
}

}  // namespace framework
