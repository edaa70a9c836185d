// Categories compare extensions after ASCII folding only, so an extension with any non-ASCII
// letter is "other"; the duplicate key uses the full Unicode folding and White_Space trimming.
#include "catalogue/categories.h"

#include <array>
#include <charconv>
#include <iterator>
#include <span>

#include "catalogue/unicode_text.h"
#include "util/media_extensions.h"

namespace catalogue {

namespace {

// Puts a file into a storage category by its extension and adds it to running totals, and
// separately builds the text key that groups likely duplicates. The category lookup walks one
// table of extension lists and hands back a reference to one of these constants, whose key and
// label the totals then use without copying. The duplicate path goes from a scan entry through one
// key writer, shared by the public key functions, into a map that stores only entry indexes. The
// two paths share no state, and the caller owns both maps.
constexpr StorageCategoryDefinition IMAGES{"images", "Images"};
constexpr StorageCategoryDefinition VIDEO{"video", "Video"};
constexpr StorageCategoryDefinition AUDIO{"audio", "Audio"};
constexpr StorageCategoryDefinition DOCUMENTS{"documents", "Documents"};
constexpr StorageCategoryDefinition ARCHIVES{"archives", "Archives"};
constexpr StorageCategoryDefinition PROJECTS{"projects", "Projects"};
constexpr StorageCategoryDefinition OTHER{"other", "Other"};

// The lists only storage reads; pictures and video are counted by the media kinds' own lists.
constexpr std::string_view AUDIO_EXTENSIONS[] = {"mp3", "wav", "aif", "m4a", "aiff", "flac"};
constexpr std::string_view DOCUMENT_EXTENSIONS[] = {"pdf", "doc", "txt",  "rtf",  "csv",
                                                    "xls", "ppt", "docx", "xlsx", "pptx"};
constexpr std::string_view ARCHIVE_EXTENSIONS[] = {"zip", "rar", "tar", "dmg", "iso", "7z", "gz"};
constexpr std::string_view PROJECT_EXTENSIONS[] = {"aep",  "psd",    "drp",   "ai",
                                                   "indd", "prproj", "fcpxml"};

// A category may own several rows, as images do below. The pointer refers to a constant with
// static storage, so references taken from it stay valid for the whole run.
struct CategoryExtensions {
    const StorageCategoryDefinition* category;
    std::span<const std::string_view> extensions;
};

constexpr std::array CATEGORY_EXTENSIONS = {
    CategoryExtensions{&IMAGES, util::COMMON_IMAGE_EXTENSIONS},
    CategoryExtensions{&IMAGES, util::TIFF_EXTENSIONS},
    CategoryExtensions{&IMAGES, util::RAW_PHOTO_EXTENSIONS},
    CategoryExtensions{&VIDEO, util::VIDEO_EXTENSIONS},
    CategoryExtensions{&AUDIO, AUDIO_EXTENSIONS},
    CategoryExtensions{&DOCUMENTS, DOCUMENT_EXTENSIONS},
    CategoryExtensions{&ARCHIVES, ARCHIVE_EXTENSIONS},
    CategoryExtensions{&PROJECTS, PROJECT_EXTENSIONS},
};

// No listed extension is longer than this; a longer one is "other" without folding it.
constexpr std::size_t LONGEST_EXTENSION = 6;
// Checked while compiling, so adding a seven-letter extension stops the build. Without it the
// length test in the lookup would quietly send that extension to "other". The longest entries
// here, such as "prproj" and "fcpxml", just fit.
static_assert([] {
    for (const CategoryExtensions& list : CATEGORY_EXTENSIONS) {
        for (const std::string_view extension : list.extensions) {
            if (extension.size() > LONGEST_EXTENSION) return false;
        }
    }
    return true;
}());

}  // namespace

const StorageCategoryDefinition& storage_category_for_extension(
    std::optional<std::string_view> extension) {
    // The length test also keeps the copy below inside `folded`, so it has to come before the
    // loop.
    if (!extension || extension->empty() || extension->size() > LONGEST_EXTENSION) return OTHER;
    char folded[LONGEST_EXTENSION];
    for (std::size_t i = 0; i < extension->size(); ++i) {
        const char c = (*extension)[i];
        folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // `folded` has no terminating zero, so the view takes its length from the extension: "JPG"
    // becomes the three characters "jpg".
    const std::string_view key(folded, extension->size());
    for (const CategoryExtensions& list : CATEGORY_EXTENSIONS) {
        for (const std::string_view extension : list.extensions) {
            // The first list holding the key wins, so an extension placed in two lists counts for
            // the earlier row.
            if (extension == key) return *list.category;
        }
    }
    return OTHER;
}

void add_storage_stats(StorageTotals& totals, const scanner::ScanEntry& entry) {
    const StorageCategoryDefinition& category = storage_category_for_extension(entry.extension());
    // An existing total is left as it is and a new one starts at zero, so the additions below
    // serve both cases.
    auto [it, inserted] = totals.try_emplace(category.key, StorageTotal{category.label, 0, 0});
    it->second.total_bytes += entry.size_bytes;
    it->second.file_count += 1;
}

namespace {

// Joins size, name, extension and time with the separator. A 2048-byte " IMG.JPG " with extension
// "JPG" gives 2048, img.jpg, jpg and the trimmed time, in that order. The separator keeps
// neighbouring fields from running together.
bool write_metadata_key(std::string& key, bool is_directory, std::uint64_t size_bytes,
                        std::string_view file_name, std::optional<std::string_view> extension,
                        std::optional<std::string_view> modified_at) {
    if (is_directory || size_bytes == 0 || !modified_at) return false;
    const std::string_view time = trim_white_space(*modified_at);
    if (time.empty()) return false;
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so the conversion
    // cannot run out of room.
    char digits[20];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), size_bytes);
    key.assign(digits, written.ptr);
    key += DUPLICATE_KEY_SEPARATOR;
    append_unicode_lower(key, trim_white_space(file_name));
    key += DUPLICATE_KEY_SEPARATOR;
    // The separator after this is written even without an extension, so the time stays the fourth
    // field. A missing and an empty extension give the same key.
    if (extension) append_unicode_lower(key, trim_white_space(*extension));
    key += DUPLICATE_KEY_SEPARATOR;
    // The time is compared as text: two spellings of one instant give different keys.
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
    // The size is part of the key, so one copy serves the whole group. Entries 4, 9 and 12 under
    // one key leave 4 in `first_entry` and 9 and 12 in `more_entries`.
    if (inserted) {
        it->second.first_entry = entry_index;
        it->second.size_bytes = entry.size_bytes;
    } else {
        it->second.more_entries.push_back(entry_index);
    }
}

}  // namespace catalogue
