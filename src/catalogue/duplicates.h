// The duplicate groups saved with one scan, most wasteful first, at most 100 per call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace catalogue {

struct CatalogueDuplicateGroup {
    std::uint64_t count = 0;
    std::string name;
    std::vector<std::string> paths;
    std::uint64_t size_bytes = 0;
    std::uint64_t wasted_bytes = 0;

    bool operator==(const CatalogueDuplicateGroup&) const = default;
};

// {"count","name","paths","sizeBytes","wastedBytes"} in this order.
void write_json(std::string& out, const CatalogueDuplicateGroup& value);

// ?1 scan id, ?2 effective limit.
inline constexpr const char* DUPLICATE_GROUPS_SQL =
    "SELECT name, size_bytes, count, wasted_bytes, paths_json FROM duplicate_groups"
    " WHERE scan_id = ?1 ORDER BY wasted_bytes DESC LIMIT ?2";

// 0 gives 1; anything above 100 gives 100.
std::uint64_t effective_duplicate_group_limit(std::uint64_t limit);

// Ordered by wasted bytes, most first; equal ones in the engine's order. A paths text that is
// not a JSON array of texts gives no paths. The command list_catalogue_duplicate_groups.
util::Result<std::vector<CatalogueDuplicateGroup>> list_duplicate_groups(
    const std::filesystem::path& app_data_dir, const std::string& scan_id, std::uint64_t limit);

}  // namespace catalogue
