// Categories compare extensions after ASCII folding only, so an extension with any non-ASCII
// letter is "other"; the duplicate key uses the full Unicode folding and White_Space trimming.
#include "catalogue/categories.h"

#include <array>
#include <charconv>
#include <iterator>

#include "catalogue/unicode_text.h"

namespace catalogue {

namespace {

constexpr StorageCategoryDefinition IMAGES{"images", "Images"};
constexpr StorageCategoryDefinition VIDEO{"video", "Video"};
constexpr StorageCategoryDefinition AUDIO{"audio", "Audio"};
constexpr StorageCategoryDefinition DOCUMENTS{"documents", "Documents"};
constexpr StorageCategoryDefinition ARCHIVES{"archives", "Archives"};
constexpr StorageCategoryDefinition PROJECTS{"projects", "Projects"};
constexpr StorageCategoryDefinition OTHER{"other", "Other"};

struct ExtensionCategory {
    std::string_view extension;
    const StorageCategoryDefinition* category;
};

constexpr std::array EXTENSION_CATEGORIES = {
    ExtensionCategory{"jpg", &IMAGES},      ExtensionCategory{"jpeg", &IMAGES},
    ExtensionCategory{"png", &IMAGES},      ExtensionCategory{"gif", &IMAGES},
    ExtensionCategory{"webp", &IMAGES},     ExtensionCategory{"tif", &IMAGES},
    ExtensionCategory{"tiff", &IMAGES},     ExtensionCategory{"bmp", &IMAGES},
    ExtensionCategory{"arw", &IMAGES},      ExtensionCategory{"cr2", &IMAGES},
    ExtensionCategory{"cr3", &IMAGES},      ExtensionCategory{"dng", &IMAGES},
    ExtensionCategory{"erf", &IMAGES},      ExtensionCategory{"gpr", &IMAGES},
    ExtensionCategory{"iiq", &IMAGES},      ExtensionCategory{"k25", &IMAGES},
    ExtensionCategory{"kdc", &IMAGES},      ExtensionCategory{"mef", &IMAGES},
    ExtensionCategory{"mos", &IMAGES},      ExtensionCategory{"mrw", &IMAGES},
    ExtensionCategory{"nef", &IMAGES},      ExtensionCategory{"nrw", &IMAGES},
    ExtensionCategory{"orf", &IMAGES},      ExtensionCategory{"pef", &IMAGES},
    ExtensionCategory{"raf", &IMAGES},      ExtensionCategory{"raw", &IMAGES},
    ExtensionCategory{"rw2", &IMAGES},      ExtensionCategory{"rwl", &IMAGES},
    ExtensionCategory{"sr2", &IMAGES},      ExtensionCategory{"srf", &IMAGES},
    ExtensionCategory{"x3f", &IMAGES},      ExtensionCategory{"mp4", &VIDEO},
    ExtensionCategory{"mov", &VIDEO},       ExtensionCategory{"m4v", &VIDEO},
    ExtensionCategory{"avi", &VIDEO},       ExtensionCategory{"mkv", &VIDEO},
    ExtensionCategory{"wmv", &VIDEO},       ExtensionCategory{"mpg", &VIDEO},
    ExtensionCategory{"mxf", &VIDEO},       ExtensionCategory{"r3d", &VIDEO},
    ExtensionCategory{"mpeg", &VIDEO},      ExtensionCategory{"mp3", &AUDIO},
    ExtensionCategory{"wav", &AUDIO},       ExtensionCategory{"aif", &AUDIO},
    ExtensionCategory{"m4a", &AUDIO},       ExtensionCategory{"aiff", &AUDIO},
    ExtensionCategory{"flac", &AUDIO},      ExtensionCategory{"pdf", &DOCUMENTS},
    ExtensionCategory{"doc", &DOCUMENTS},   ExtensionCategory{"txt", &DOCUMENTS},
    ExtensionCategory{"rtf", &DOCUMENTS},   ExtensionCategory{"csv", &DOCUMENTS},
    ExtensionCategory{"xls", &DOCUMENTS},   ExtensionCategory{"ppt", &DOCUMENTS},
    ExtensionCategory{"docx", &DOCUMENTS},  ExtensionCategory{"xlsx", &DOCUMENTS},
    ExtensionCategory{"pptx", &DOCUMENTS},  ExtensionCategory{"zip", &ARCHIVES},
    ExtensionCategory{"rar", &ARCHIVES},    ExtensionCategory{"tar", &ARCHIVES},
    ExtensionCategory{"dmg", &ARCHIVES},    ExtensionCategory{"iso", &ARCHIVES},
    ExtensionCategory{"7z", &ARCHIVES},     ExtensionCategory{"gz", &ARCHIVES},
    ExtensionCategory{"aep", &PROJECTS},    ExtensionCategory{"psd", &PROJECTS},
    ExtensionCategory{"drp", &PROJECTS},    ExtensionCategory{"ai", &PROJECTS},
    ExtensionCategory{"indd", &PROJECTS},   ExtensionCategory{"prproj", &PROJECTS},
    ExtensionCategory{"fcpxml", &PROJECTS},
};

// No listed extension is longer than this; a longer one is "other" without folding it.
constexpr std::size_t LONGEST_EXTENSION = 6;

}  // namespace

const StorageCategoryDefinition& storage_category_for_extension(
    std::optional<std::string_view> extension) {
    if (!extension || extension->empty() || extension->size() > LONGEST_EXTENSION) return OTHER;
    char folded[LONGEST_EXTENSION];
    for (std::size_t i = 0; i < extension->size(); ++i) {
        const char c = (*extension)[i];
        folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view key(folded, extension->size());
    for (const ExtensionCategory& item : EXTENSION_CATEGORIES) {
        if (item.extension == key) return *item.category;
    }
    return OTHER;
}

void add_storage_stats(StorageTotals& totals, const scanner::ScanEntry& entry) {
    const StorageCategoryDefinition& category = storage_category_for_extension(entry.extension());
    auto [it, inserted] = totals.try_emplace(category.key, StorageTotal{category.label, 0, 0});
    it->second.total_bytes += entry.size_bytes;
    it->second.file_count += 1;
}

namespace {

bool write_metadata_key(std::string& key, bool is_directory, std::uint64_t size_bytes,
                        std::string_view file_name, std::optional<std::string_view> extension,
                        std::optional<std::string_view> modified_at) {
    if (is_directory || size_bytes == 0 || !modified_at) return false;
    const std::string_view time = trim_white_space(*modified_at);
    if (time.empty()) return false;
    char digits[20];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), size_bytes);
    key.assign(digits, written.ptr);
    key += DUPLICATE_KEY_SEPARATOR;
    append_unicode_lower(key, trim_white_space(file_name));
    key += DUPLICATE_KEY_SEPARATOR;
    if (extension) append_unicode_lower(key, trim_white_space(*extension));
    key += DUPLICATE_KEY_SEPARATOR;
    key += time;
    return true;
}

}  // namespace

std::optional<std::string> duplicate_metadata_key(bool is_directory, std::uint64_t size_bytes,
                                                  std::string_view file_name,
                                                  std::optional<std::string_view> extension,
                                                  std::optional<std::string_view> modified_at) {
    std::string key;
    if (!write_metadata_key(key, is_directory, size_bytes, file_name, extension, modified_at)) {
        return std::nullopt;
    }
    return key;
}

bool write_duplicate_key(std::string& key, const scanner::ScanEntry& entry) {
    return write_metadata_key(key, entry.is_directory, entry.size_bytes, entry.file_name(),
                              entry.extension(), entry.modified_at());
}

void add_duplicate_stats(DuplicateMap& map, const scanner::ScanEntry& entry,
                         std::size_t entry_index) {
    std::string key;
    if (!write_duplicate_key(key, entry)) return;
    auto [it, inserted] = map.try_emplace(std::move(key));
    if (inserted) {
        it->second.first_entry = entry_index;
        it->second.size_bytes = entry.size_bytes;
    } else {
        it->second.more_entries.push_back(entry_index);
    }
}

}  // namespace catalogue
