// The framework's plug-ins: process control (restart, exit) and software updates.
#pragma once

#include <nlohmann/json.hpp>

#include "framework/builder.h"

namespace framework {

Plugin process_plugin();

// Its settings come from the configuration: {"endpoints": [...], "pubkey": "..."}.
Plugin updater_plugin();

// The updater's answer when the configuration names no release address.
inline constexpr std::string_view NO_UPDATE_ENDPOINTS =
    "Update check failed: no release addresses are configured.";

}  // namespace framework
