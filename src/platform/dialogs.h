// The desktop's folder chooser and save dialog (GtkFileChooserNative, portal-aware). Both must run
// on the GTK thread: the caller hands a runner that executes work there and waits for it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {

using GtkThreadRunner = std::function<void(const std::function<void()>&)>;

// The chosen folder, or nothing when the user cancels.
std::optional<std::filesystem::path> run_folder_dialog(
    const GtkThreadRunner& run_on_gtk_thread, const std::string& title,
    const std::optional<std::filesystem::path>& start_folder);

struct SaveDialogOptions {
    std::string title;
    std::string suggested_name;
    std::string filter_name;
    std::string filter_pattern;  // for example "*.csv"
};

// The chosen file, or nothing when the user cancels.
std::optional<std::filesystem::path> run_save_dialog(const GtkThreadRunner& run_on_gtk_thread,
                                                     const SaveDialogOptions& options);

}  // namespace platform
