// The catalogue's query and maintenance commands: search, summary, duplicate groups on one
// drive and across drives, metadata and sync status, and deleting or clearing saved scans. The
// last two also clean the thumbnail cache, so they are composed here, above both subsystems.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "util/result.h"

namespace lib {

inline constexpr std::string_view CROSS_DRIVE_WORKER_FAILED =
    "Cross-drive duplicate worker failed: ";
inline constexpr std::string_view CATALOGUE_DELETE_WORKER_FAILED =
    "Could not join catalogue delete worker: ";

// Collects the scan's cache paths, deletes the scan with its rows, then removes the collected
// files that no remaining thumbnail row uses.
util::Status delete_catalogue_scan(const util::Result<std::filesystem::path>& app_data_dir,
                                   const std::string& scan_id);

// Removes the whole thumbnail cache folder, then empties every catalogue table. A folder that
// cannot be removed leaves the catalogue as it was.
util::Status clear_catalogue_scans(const util::Result<std::filesystem::path>& app_data_dir);

// Command work functions for the command table.
util::Result<std::string> search_catalogue_entries_command(framework::App& app,
                                                           const framework::Invocation& invocation);
util::Result<std::string> get_catalogue_scan_summary_command(
    framework::App& app, const framework::Invocation& invocation);
util::Result<std::string> list_catalogue_duplicate_groups_command(
    framework::App& app, const framework::Invocation& invocation);
util::Result<std::string> list_catalogue_cross_drive_duplicate_groups_command(
    framework::App& app, const framework::Invocation& invocation);
// Stops the running cross-drive check of that request id, if any; answers null.
util::Result<std::string> cancel_catalogue_query_command(framework::App& app,
                                                         const framework::Invocation& invocation);
util::Result<std::string> update_catalogue_scan_metadata_command(
    framework::App& app, const framework::Invocation& invocation);
util::Result<std::string> update_catalogue_scan_sync_status_command(
    framework::App& app, const framework::Invocation& invocation);
util::Result<std::string> delete_catalogue_scan_command(framework::App& app,
                                                        const framework::Invocation& invocation);
util::Result<std::string> clear_catalogue_scans_command(framework::App& app,
                                                        const framework::Invocation& invocation);

}  // namespace lib
