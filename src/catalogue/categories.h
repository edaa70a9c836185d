// Storage categories by extension and the duplicate key: the catalogue's single test of whether
// two files are likely the same (size, trimmed lower-cased name and extension, trimmed time text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scanner/scan_records.h"

namespace catalogue {

struct StorageCategoryDefinition {
    std::string_view key;
    std::string_view label;
};

// The category of an extension (ASCII letters folded); "other" when no list holds it.
const StorageCategoryDefinition& storage_category_for_extension(
    std::optional<std::string_view> extension);

struct StorageTotal {
    std::string_view label;
    std::uint64_t total_bytes = 0;
    std::uint64_t file_count = 0;
};

// Category key to totals; a category appears once a file has been put into it.
using StorageTotals = std::map<std::string_view, StorageTotal>;

// Callers pass file entries only.
void add_storage_stats(StorageTotals& totals, const scanner::ScanEntry& entry);

inline constexpr char DUPLICATE_KEY_SEPARATOR = '\x1f';

std::optional<std::string> duplicate_metadata_key(bool is_directory, std::uint64_t size_bytes,
                                                  std::string_view file_name,
                                                  std::optional<std::string_view> extension,
                                                  std::optional<std::string_view> modified_at);

// Writes `entry`'s duplicate key into `key` (replacing its text) without allocating when `key`
// has room; false, leaving `key` unspecified, when the entry has none.
bool write_duplicate_key(std::string& key, const scanner::ScanEntry& entry);

// Files met under one key, as indexes into the scan's entries (no copies of names or paths):
// the group's name is that of `first_entry`, its paths are those of `first_entry` followed by
// `more_entries`, in the order met.
struct DuplicateAccumulator {
    std::size_t first_entry = 0;
    std::vector<std::size_t> more_entries;
    std::uint64_t size_bytes = 0;

    std::uint64_t count() const { return 1 + more_entries.size(); }
};

using DuplicateMap = std::unordered_map<std::string, DuplicateAccumulator>;

// Files `entry` (which is entries[entry_index]) under its duplicate key, if it has one.
void add_duplicate_stats(DuplicateMap& map, const scanner::ScanEntry& entry,
                         std::size_t entry_index);

}  // namespace catalogue
