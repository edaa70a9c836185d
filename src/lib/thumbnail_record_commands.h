// The commands over the catalogue's thumbnail rows: copying still-valid rows into a newly saved
// scan, a scan's stored job progress, its newest failures and the cache totals per scan. All
// run on the main thread and answer their catalogue operation's value or message unchanged.
#pragma once

#include <string>

#include "framework/app.h"
#include "util/result.h"

namespace lib {

// sourceScanIds (list of texts), targetScanId; answers the number of rows copied.
util::Result<std::string> copy_reusable_thumbnail_records_command(
    framework::App& app, const framework::Invocation& invocation);

// scanId; answers the LocalThumbnailProgressRecord or null.
util::Result<std::string> get_local_thumbnail_progress_command(
    framework::App& app, const framework::Invocation& invocation);

// scanId, limit (optional; DEFAULT_FAILURE_LIST_LIMIT when absent or null, no upper bound).
util::Result<std::string> list_local_thumbnail_failures_command(
    framework::App& app, const framework::Invocation& invocation);

// scanIds (list of texts); answers one summary per scan that has rows.
util::Result<std::string> list_local_thumbnail_storage_summaries_command(
    framework::App& app, const framework::Invocation& invocation);

}  // namespace lib
