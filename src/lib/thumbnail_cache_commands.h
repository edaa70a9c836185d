// The commands over the thumbnail cache: lookups that answer from it (get_local_thumbnail,
// get_local_thumbnails), the single-file thumbnail and preview that make what is missing, the
// display copies for the browser, and the per-scan clean-up and compaction. Each answers its
// operation's value as JSON or its message unchanged.
#pragma once

#include <string>

#include "framework/app.h"
#include "util/result.h"

namespace lib {

inline constexpr const char* PREVIEW_WORKER_FAILED = "Preview worker failed: ";
inline constexpr const char* DISPLAY_THUMBNAIL_WORKER_FAILED = "Display thumbnail worker failed: ";
inline constexpr const char* DISPLAY_THUMBNAIL_REPAIR_WORKER_FAILED =
    "Display thumbnail repair worker failed: ";
inline constexpr const char* THUMBNAIL_CLEANUP_WORKER_FAILED =
    "Could not join thumbnail cleanup worker: ";
inline constexpr const char* THUMBNAIL_COMPACTION_WORKER_FAILED =
    "Thumbnail compaction worker failed: ";

// Main thread. scanId, relativePath; a ScanThumbnail or null.
util::Result<std::string> get_local_thumbnail_command(framework::App& app,
                                                      const framework::Invocation& invocation);
// Main thread. scanId, relativePaths; a list of ScanThumbnailBatchItem.
util::Result<std::string> get_local_thumbnails_command(framework::App& app,
                                                       const framework::Invocation& invocation);
// Main thread. scanId, rootPath, relativePath; a ScanThumbnail or null.
util::Result<std::string> get_or_generate_local_thumbnail_command(
    framework::App& app, const framework::Invocation& invocation);
// Blocking pool. scanId, rootPath, relativePath; a ScanThumbnail or null.
util::Result<std::string> get_or_generate_local_preview_command(
    framework::App& app, const framework::Invocation& invocation);
// Blocking pool. scanId, relativePaths; a list of ScanThumbnailBatchItem.
util::Result<std::string> get_local_display_thumbnails_command(
    framework::App& app, const framework::Invocation& invocation);
util::Result<std::string> repair_local_display_thumbnails_command(
    framework::App& app, const framework::Invocation& invocation);
// Blocking pool. scanId; null.
util::Result<std::string> clear_local_thumbnails_command(framework::App& app,
                                                         const framework::Invocation& invocation);
// Blocking pool. scanId; a LocalThumbnailCompactionSummary.
util::Result<std::string> compact_local_thumbnails_for_scan_command(
    framework::App& app, const framework::Invocation& invocation);

}  // namespace lib
