// The commands that start a per-scan thumbnail batch: generate_local_thumbnails with the
// entries the interface holds, generate_local_thumbnails_for_scan with a saved scan's. Both
// read their arguments, report "queued worker" and hand the batch to the blocking pool, whose
// task answers the batch summary or the batch's message unchanged. Also the cloud-size
// thumbnail commands and cache_cloud_thumbnail, which stores a thumbnail received from the
// workspace.
#pragma once

#include <string>

#include "framework/app.h"
#include "util/result.h"

namespace lib {

inline constexpr const char* THUMBNAIL_WORKER_FAILED = "Thumbnail worker failed: ";
inline constexpr const char* CLOUD_THUMBNAIL_WORKER_FAILED = "Cloud thumbnail worker failed: ";
inline constexpr const char* CLOUD_THUMBNAIL_BATCH_WORKER_FAILED =
    "Cloud thumbnail batch worker failed: ";
inline constexpr const char* CLOUD_UPLOAD_THUMBNAIL_WORKER_FAILED =
    "Cloud upload thumbnail worker failed: ";
inline constexpr const char* CLOUD_THUMBNAIL_CACHE_WORKER_FAILED =
    "Cloud thumbnail cache worker failed: ";

// scanId, rootPath, entries (streamed), resourceMode; a LocalThumbnailBatchSummary.
void generate_local_thumbnails_command(framework::App& app, framework::Invocation& invocation);
// scanId, resourceMode; a LocalThumbnailBatchSummary.
void generate_local_thumbnails_for_scan_command(framework::App& app,
                                                framework::Invocation& invocation);

// Blocking pool. scanId, relativePath; a ScanThumbnail or null.
util::Result<std::string> get_cloud_thumbnail_command(framework::App& app,
                                                      const framework::Invocation& invocation);
// Blocking pool. scanId, relativePaths; a list of ScanThumbnailBatchItem.
util::Result<std::string> get_cloud_thumbnails_command(framework::App& app,
                                                       const framework::Invocation& invocation);
// Blocking pool. scanId, rootPath, entries (streamed), generateMissing; a list of
// ScanThumbnailBatchItem.
util::Result<std::string> get_cloud_upload_thumbnails_command(
    framework::App& app, const framework::Invocation& invocation);
// Blocking pool. scanId, relativePath, r2Key, contentType, dataBase64; a ScanThumbnail or null.
util::Result<std::string> cache_cloud_thumbnail_command(framework::App& app,
                                                        const framework::Invocation& invocation);

}  // namespace lib
