// The user's details of a saved scan (nickname, notes, tags, colour, client, kind of work) and
// the state of its copy in the workspace. Both writes change only the scan's own row.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/records.h"
#include "util/result.h"

namespace catalogue {

inline constexpr std::size_t MAX_SCAN_TAGS = 12;
// Stored details travel back in every sessions list: each text has a bound, in characters.
inline constexpr std::size_t MAX_METADATA_NAME_CHARS = 200;  // nickname, client, work type
inline constexpr std::size_t MAX_METADATA_NOTES_CHARS = 10000;
inline constexpr std::string_view SCAN_SESSION_NOT_FOUND = "Scan session not found.";
inline constexpr std::string_view SYNC_STATUS_SYNCED = "synced";

// None for none; otherwise trimmed of white space at both ends, none when nothing is left.
std::optional<std::string> normalize_optional_string(const std::optional<std::string>& text);

// Trimmed, Unicode lower-cased, blanks and repeats dropped, at most MAX_SCAN_TAGS in given order.
std::vector<std::string> normalize_scan_tags(const std::vector<std::string>& tags);

// Replaces all six details; a text longer than its bound (as stored, trimmed) is refused before
// anything is written, naming the field and the bound ("Notes can be at most 10,000
// characters."); metadata_updated_at becomes now only for a local edit. Fails with
// "Scan session not found." when no saved scan has the id. The command
// update_catalogue_scan_metadata.
util::Result<CatalogueScanSession> update_scan_metadata(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::optional<std::string>& nickname, const std::optional<std::string>& notes,
    const std::vector<std::string>& tags, const std::optional<std::string>& color,
    const std::optional<std::string>& client_name, const std::optional<std::string>& work_type,
    bool local_edit);

// The cloud texts are stored only with the exact status "synced"; any other status clears them.
// An unknown scan id changes nothing and succeeds. The command update_catalogue_scan_sync_status.
util::Status update_scan_sync_status(const std::filesystem::path& app_data_dir,
                                     const std::string& scan_id, const std::string& sync_status,
                                     const std::optional<std::string>& cloud_drive_id,
                                     const std::optional<std::string>& cloud_scan_id,
                                     const std::optional<std::string>& cloud_synced_at);

}  // namespace catalogue
