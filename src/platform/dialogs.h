// The desktop's folder chooser and save dialog (GtkFileChooserNative, portal-aware). They are
// shown on the GTK thread and answer through a callback when they close, so nothing waits on
// them meanwhile. One is open at a time: a dialog asked for while another is open waits and is
// shown when that one closes, as a blocking modal dialog would have made it wait.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace platform {

// The chosen path, or nothing when the user cancels; called on the GTK thread, once.
using DialogAnswer = std::function<void(std::optional<std::filesystem::path>)>;

// GTK thread only; returns at once.
void show_folder_dialog(std::string title, std::optional<std::filesystem::path> start_folder,
                        DialogAnswer done);

struct SaveDialogOptions {
    std::string title;
    std::string suggested_name;
    std::string filter_name;
    std::string filter_pattern;                         // for example "*.csv"
    std::optional<std::filesystem::path> start_folder;  // nothing: the chooser's own choice
};

// Where a save dialog opens: the user's Documents folder (XDG user folders) when it is a
// folder, else the home folder.
std::filesystem::path save_dialog_start_folder();
// The same rule for given candidates; `documents` may be null.
std::filesystem::path save_dialog_start_folder(const char* documents,
                                               const std::filesystem::path& home);

// GTK thread only; returns at once.
void show_save_dialog(SaveDialogOptions options, DialogAnswer done);

#if TOLVANE_AUTOMATION
// The end-to-end tests' hand on GTK's own dialogs, as a user's: what the open ones show, and
// closing the open one with its own buttons. GTK thread only.
struct ShownDialog {
    std::string title;
    std::string current_folder;
    std::string current_name;  // the save dialog's file name
    bool save = false;
};
std::vector<ShownDialog> shown_dialogs();

// Goes to `path` (a folder to choose, or the file to save as) and presses the dialog's accept
// button, or presses Cancel when there is no path; `done` answers once the dialog has closed.
void close_shown_dialog(std::optional<std::filesystem::path> path,
                        std::function<void(util::Status)> done);
#endif

}  // namespace platform
