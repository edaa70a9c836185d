// The framework's plug-ins: process control (restart, exit) and software updates.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/builder.h"

namespace framework {

Plugin process_plugin();

struct UpdaterOptions {
    std::string current_version;
    // Plain http to 127.0.0.1 as well as https: the automation build's tests only.
    bool loopback_http = false;
    // Where the executables are replaced; empty: the folder of executable_path_at_start().
    std::filesystem::path folder;
};

// Its settings come from the configuration: {"endpoints": [...], "pubkey": "..."}.
Plugin updater_plugin(UpdaterOptions options);

// The updater's answer when the configuration names no release address.
inline constexpr std::string_view NO_UPDATE_ENDPOINTS =
    "Update check failed: no release addresses are configured.";

}  // namespace framework
