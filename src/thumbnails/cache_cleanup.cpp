// Removing recorded cache files once their last catalogue row is gone. The containment test is
// made on the path's own components (made absolute, links not resolved, "." and ".." refused),
// never by a text prefix: "/data/thumbnails-old/x" is not inside "/data/thumbnails".
#include "thumbnails/cache_cleanup.h"

#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "catalogue/connection.h"
#include "catalogue/thumbnail_records.h"
#include "util/os_error.h"

namespace thumbnails {

namespace {

// The path's components after the root, or nothing when one of them is "." or "..".
std::optional<std::vector<std::filesystem::path>> plain_components(
    const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : path.relative_path()) {
        if (part.empty()) continue;  // a trailing "/"
        if (part == "." || part == "..") return std::nullopt;
        parts.push_back(part);
    }
    return parts;
}

std::optional<std::filesystem::path> made_absolute(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::nullopt;
    return absolute;
}

// True when `path` lies strictly below `root`, both absolute and compared component by component.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    if (path.root_path() != root.root_path()) return false;
    auto inner = plain_components(path);
    auto outer = plain_components(root);
    if (!inner || !outer || inner->size() <= outer->size()) return false;
    for (std::size_t i = 0; i < outer->size(); ++i) {
        if ((*inner)[i] != (*outer)[i]) return false;
    }
    return true;
}

}  // namespace

util::Result<std::filesystem::path> thumbnail_cache_dir(
    const util::Result<std::filesystem::path>& app_data_dir) {
    auto dir = catalogue::resolve_app_data_dir(app_data_dir);
    if (!dir) return dir;
    return *dir / THUMBNAIL_CACHE_FOLDER_NAME;
}

util::Status delete_unreferenced_thumbnail_cache_paths(
    const util::Result<std::filesystem::path>& app_data_dir,
    const std::vector<std::string>& cache_paths) {
    return delete_unreferenced_thumbnail_cache_files(app_data_dir, cache_paths, {});
}

util::Status delete_unreferenced_thumbnail_cache_files(
    const util::Result<std::filesystem::path>& app_data_dir,
    const std::vector<std::string>& cache_paths, const std::vector<CacheCopy>& copies) {
    std::set<std::string> candidates;
    for (const std::string& path : cache_paths) {
        if (!path.empty()) candidates.insert(path);
    }
    std::set<std::string> asked = candidates;
    for (const CacheCopy& copy : copies) {
        if (!copy.made_from.empty()) asked.insert(copy.made_from);
    }
    if (asked.empty() && copies.empty()) return {};

    auto cache_dir = thumbnail_cache_dir(app_data_dir);
    if (!cache_dir) return std::move(cache_dir).take_error();
    auto referenced = catalogue::referenced_thumbnail_cache_paths(
        *app_data_dir, std::vector<std::string>(asked.begin(), asked.end()));
    if (!referenced) return std::move(referenced).take_error();
    auto cache_root = made_absolute(*cache_dir);
    if (!cache_root) return {};

    auto remove = [&](const std::string& text) -> util::Status {
        auto file = made_absolute(std::filesystem::path(text));
        if (!file || !lies_inside(*file, *cache_root)) return {};
        if (::unlink(file->c_str()) != 0) {
            const int error = errno;
            if (error == ENOENT) return {};
            return util::fail("Could not delete thumbnail cache file " + text + ": " +
                              util::os_error_text(error));
        }
        // Only the immediate parent, and never the cache folder itself.
        const std::filesystem::path folder = file->parent_path();
        if (!lies_inside(folder, *cache_root)) return {};
        if (::rmdir(folder.c_str()) != 0) {
            const int error = errno;
            if (error == ENOENT || error == ENOTEMPTY || error == EEXIST) return {};
            return util::fail("Could not remove empty thumbnail cache folder " + folder.string() +
                              ": " + util::os_error_text(error));
        }
        return {};
    };
    // The copies first: a failure then never leaves a copy whose source file is already gone.
    for (const CacheCopy& copy : copies) {
        if (copy.path.empty()) continue;
        if (!copy.made_from.empty() && referenced->count(copy.made_from) != 0) continue;
        if (auto status = remove(copy.path); !status) return status;
    }
    for (const std::string& text : candidates) {
        if (referenced->count(text) != 0) continue;
        if (auto status = remove(text); !status) return status;
    }
    return {};
}

}  // namespace thumbnails
