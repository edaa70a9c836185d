// Duplicate cleanup: the chosen catalogue paths below a drive root go to the Trash, each move
// recorded as one line of the append-only audit log "duplicate-cleanup-audit.jsonl".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace scanner {

inline constexpr std::string_view TRASH_AUDIT_LOG_NAME = "duplicate-cleanup-audit.jsonl";
inline constexpr std::string_view TRASH_ITEM_NOT_MOVABLE =
    "Only existing files or folders can be moved to Trash.";
inline constexpr std::string_view TRASH_OUTSIDE_SAVED_DRIVE =
    "Refusing to move files outside a saved drive.";
inline constexpr std::string_view TRASH_OUTSIDE_ROOT =
    "Refusing to move a path outside the selected drive root.";

struct TrashMoveItemResult {
    std::string relative_path;
    std::string status;  // "moved" or "failed"
    std::optional<std::string> error;

    bool operator==(const TrashMoveItemResult&) const = default;
};

struct TrashMoveResult {
    std::uint64_t moved = 0;
    std::uint64_t failed = 0;
    std::vector<TrashMoveItemResult> items;

    bool operator==(const TrashMoveResult&) const = default;
};

struct TrashAuditEntry {
    std::string moved_at;
    std::string root_path;
    std::string relative_path;
    std::string original_path;
};

// Compact JSON, keys in field order (camelCase).
void write_json(std::string& out, const TrashMoveItemResult& value);
void write_json(std::string& out, const TrashMoveResult& value);
void write_json(std::string& out, const TrashAuditEntry& value);

// Moves each item (a link as the link itself) that lies strictly inside `root_path`. The audit
// log in `app_data_dir` is opened once before the first move; when it cannot be, nothing moves.
util::Result<TrashMoveResult> move_duplicate_files_to_trash(
    const util::Result<std::filesystem::path>& app_data_dir, std::string_view root_path,
    const std::vector<std::string>& relative_paths);

}  // namespace scanner
