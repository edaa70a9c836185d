// The freedesktop Trash through GIO: the home Trash for the home file system, a drive's own
// ".Trash-<uid>" folder elsewhere, with a ".trashinfo" record for every item.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace platform {

// Moves the item itself (a link is moved as the link). The error is GIO's message.
util::Status move_to_trash(const std::filesystem::path& path);

}  // namespace platform
