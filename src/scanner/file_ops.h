// The small desktop operations around a catalogued drive: reveal in the file manager, the folder
// chooser, the CSV save dialog and the existence check of catalogue paths. Paths from the
// interface are joined only through path_from_relative_path.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace scanner {

inline constexpr std::string_view DRIVE_ROOT_MISSING = "Drive root folder does not exist.";
inline constexpr std::string_view REVEAL_NOT_STARTED = "Could not open the file manager: ";
inline constexpr std::string_view REVEAL_REFUSED = "The file manager could not reveal this path.";
inline constexpr std::string_view CHOOSE_FOLDER_TITLE = "Choose a folder to catalogue";
inline constexpr std::string_view SAVE_CSV_TITLE = "Save CSV";

struct PathExistenceCheck {
    std::string relative_path;
    bool exists = false;

    bool operator==(const PathExistenceCheck&) const = default;
};

// Compact JSON: {"relativePath":…,"exists":…}, and the list form.
void write_json(std::string& out, const PathExistenceCheck& value);
void write_json(std::string& out, const std::vector<PathExistenceCheck>& values);

// Hands work to the GTK thread and returns at once (the framework's run_on_main).
using GtkThreadPoster = std::function<void(std::function<void()>)>;

// One answer per input, in order; a ".." piece anywhere fails the whole call.
util::Result<std::vector<PathExistenceCheck>> check_paths_exist(
    std::string_view root_path, const std::vector<std::string>& relative_paths);

// Shows the root, or the item below it, in the file manager.
util::Status reveal_path(std::string_view root_path,
                         const std::optional<std::string>& relative_path);

// Shows the folder chooser and returns at once; `done` gets the chosen folder as display text,
// or nothing when the user cancels, on the GTK thread when the chooser closes.
void choose_folder(const GtkThreadPoster& post_to_gtk_thread,
                   const std::optional<std::string>& initial_path,
                   std::function<void(std::optional<std::string>)> done);

// Shows the CSV save dialog and returns at once; `done` gets the chosen file, or nothing when
// the user cancels, on the GTK thread when the dialog closes. Write it with save_csv_file away
// from that thread.
void choose_csv_file(const GtkThreadPoster& post_to_gtk_thread, std::string default_filename,
                     const std::optional<std::string>& title,
                     std::function<void(std::optional<std::filesystem::path>)> done);

// Writes the chosen file and answers its path as display text, or the write error.
util::Result<std::string> save_csv_file(const std::filesystem::path& chosen,
                                        std::string_view contents);

// Replaces `path` whole with `contents`: a failure or a kill part-way leaves no file, or the
// earlier one as it was.
util::Status write_csv_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace scanner
