/*
 * Each command reads its arguments, resolves the catalogue folder, runs one catalogue operation
 * there and writes the value as JSON. The order matters for the reply: an argument error is
 * reported before a missing folder, and a missing folder before any catalogue error. No connection
 * or other state is kept here between calls.
 */
#include "lib/thumbnail_record_commands.h"

#include <utility>

#include "catalogue/connection.h"
#include "catalogue/thumbnail_records.h"
#include "lib/command_args.h"
#include "lib/wrappers.h"

namespace lib {

util::Result<std::string> copy_reusable_thumbnail_records_command(
    framework::App& app, const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto source_scan_ids = args.text_list("sourceScanIds");
    if (!source_scan_ids) return std::move(source_scan_ids).take_error();
    auto target_scan_id = args.text("targetScanId");
    if (!target_scan_id) return std::move(target_scan_id).take_error();
    // Resolved only after both arguments are read, so a malformed call never reaches the
    // catalogue.
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    auto copied =
        catalogue::copy_reusable_thumbnail_records(*dir, *source_scan_ids, *target_scan_id);
    if (!copied) return std::move(copied).take_error();
    // The count is written as a bare JSON number, for example 12, not as an object.
    return reply_json(*copied);
}

util::Result<std::string> get_local_thumbnail_progress_command(
    framework::App& app, const framework::Invocation& invocation) {
    auto scan_id = args_of(invocation).text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    auto progress = catalogue::thumbnail_progress(*dir, *scan_id);
    if (!progress) return std::move(progress).take_error();
    return reply_json(*progress);
}

util::Result<std::string> list_local_thumbnail_failures_command(
    framework::App& app, const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto scan_id = args.text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    // Two layers are in play: the result fails when the argument cannot be read, while an absent
    // limit is a success holding an empty optional.
    auto limit = args.optional_unsigned64("limit");
    if (!limit) return std::move(limit).take_error();
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    // Only an absent limit gets the default. A limit of 0 is a value, so it is passed on as 0.
    auto failures = catalogue::thumbnail_failure_records_for_scan(
        *dir, *scan_id, limit->value_or(catalogue::DEFAULT_FAILURE_LIST_LIMIT));
    if (!failures) return std::move(failures).take_error();
    return reply_json(*failures);
}

util::Result<std::string> list_local_thumbnail_storage_summaries_command(
    framework::App& app, const framework::Invocation& invocation) {
    auto scan_ids = args_of(invocation).text_list("scanIds");
    if (!scan_ids) return std::move(scan_ids).take_error();
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    // The whole list goes to the catalogue in one call; there is no loop over scans here.
    auto summaries = catalogue::thumbnail_storage_summaries(*dir, *scan_ids);
    if (!summaries) return std::move(summaries).take_error();
    return reply_json(*summaries);
}

}  // namespace lib
