// The argument shapes that the thumbnail commands share: a scan with one path, or with a list.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lib/wrappers.h"

namespace lib {

struct ScanPathArgs {
    std::string scan_id;
    std::string relative_path;
};

struct PathListArgs {
    std::string scan_id;
    std::vector<std::string> relative_paths;
};

// `scanId` then `relativePath`.
inline util::Result<ScanPathArgs> scan_path_args(const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto scan_id = args.text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    auto relative_path = args.text("relativePath");
    if (!relative_path) return std::move(relative_path).take_error();
    return ScanPathArgs{std::move(*scan_id), std::move(*relative_path)};
}

// `scanId` then `relativePaths`.
inline util::Result<PathListArgs> path_list_args(const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto scan_id = args.text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    auto relative_paths = args.text_list("relativePaths");
    if (!relative_paths) return std::move(relative_paths).take_error();
    return PathListArgs{std::move(*scan_id), std::move(*relative_paths)};
}

}  // namespace lib
