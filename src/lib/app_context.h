// The configuration compiled into the executable: identity, the main window, package
// information, plug-in settings, permission table, capabilities and the embedded assets.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "framework/context.h"

namespace lib {

inline constexpr std::string_view PRODUCT_NAME = "Tolvane";

// Throws when a compiled-in constant is malformed (a build defect; start-up then ends with
// status 101).
framework::Context build_app_context(framework::AssetTable assets,
                                     std::span<const std::string_view> script_hashes);

// Whether `text` is a semantic version (major.minor.patch with optional pre-release/build).
bool is_semantic_version(std::string_view text);

}  // namespace lib
