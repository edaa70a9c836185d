// Shows an item in the desktop's file manager: org.freedesktop.FileManager1.ShowItems on the
// session bus with the item's file URI, falling back to opening its parent folder.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

struct RevealOutcome {
    enum class Kind {
        Shown,
        // Neither the file manager nor the fallback could be reached or started.
        NotStarted,
        // Something ran but refused or failed.
        Failed,
    };
    Kind kind = Kind::Shown;
    // For NotStarted: the fallback's start error.
    std::string error;
};

RevealOutcome reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace platform
