// Catalogue query commands. Each reads its arguments, resolves the app data folder and hands
// over to the catalogue; delete and clear also sequence the thumbnail cache clean-up: the cache
// paths are collected before the rows that name them are deleted, and the cache folder goes
// before the tables are emptied (a failed removal then leaves every scan in place).
#include "lib/catalogue_query_commands.h"

#include <system_error>
#include <utility>

#include "catalogue/connection.h"
#include "catalogue/cross_drive.h"
#include "catalogue/delete_scans.h"
#include "catalogue/duplicates.h"
#include "catalogue/metadata.h"
#include "catalogue/search.h"
#include "catalogue/summary.h"
#include "catalogue/thumbnail_records.h"
#include "lib/command_args.h"
#include "lib/query_cancels.h"
#include "lib/scanner_state.h"
#include "lib/wrappers.h"
#include "thumbnails/cache_cleanup.h"
#include "util/os_error.h"

namespace lib {

// Each early return stops before the later steps: when the paths cannot be collected no row is
// touched, and when delete_scan fails no cache file is removed. An error from the last step is
// different, since by then the scan is already gone from the catalogue.
util::Status delete_catalogue_scan(const util::Result<std::filesystem::path>& app_data_dir,
                                   const std::string& scan_id) {
    auto dir = catalogue::resolve_app_data_dir(app_data_dir);
    if (!dir) return std::move(dir).take_error();
    auto cache_paths = catalogue::thumbnail_cache_paths_for_scan(*dir, scan_id);
    if (!cache_paths) return std::move(cache_paths).take_error();
    if (auto status = catalogue::delete_scan(*dir, scan_id); !status) return status;
    // Reached only once delete_scan has succeeded; nothing it does shows in the status returned
    // here.
    catalogue::finish_entry_purges_in_background(*dir);
    return thumbnails::delete_unreferenced_thumbnail_cache_paths(app_data_dir, *cache_paths);
}

util::Status clear_catalogue_scans(const util::Result<std::filesystem::path>& app_data_dir) {
    auto cache_dir = thumbnails::thumbnail_cache_dir(app_data_dir);
    if (!cache_dir) return std::move(cache_dir).take_error();
    auto cache_failure = [&](const std::error_code& ec) {
        return util::fail("Could not delete thumbnail cache folder " + cache_dir->string() + ": " +
                          util::os_error_text(ec.value()));
    };
    // The error_code overloads report through ec instead of throwing, so a file system failure
    // becomes a status that names the folder.
    std::error_code ec;
    // symlink_status looks at the path itself, not at what a link points to, so a link with a
    // missing target still counts as existing and is removed below. For a missing folder ec may be
    // set together with the type not_found, which is why both are looked at.
    const auto status = std::filesystem::symlink_status(*cache_dir, ec);
    // Only a missing folder may be passed over; any other failure keeps the saved scans.
    if (ec && status.type() != std::filesystem::file_type::not_found) return cache_failure(ec);
    if (!ec && std::filesystem::exists(status)) {
        // remove_all may fail part-way: files it has already removed stay gone, but the return
        // below keeps clear_scans from running.
        std::filesystem::remove_all(*cache_dir, ec);
        if (ec) return cache_failure(ec);
    }
    // This dereference has no check of its own. It leans on the cache_dir check at the top having
    // returned already when app_data_dir holds an error.
    return catalogue::clear_scans(*app_data_dir);
}

// Arguments are read before the folder is resolved, so of several problems the caller hears of the
// first in the order scanId, query, limit, folder.
util::Result<std::string> search_catalogue_entries_command(
    framework::App& app, const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    // A missing scanId is not an error here: the Result succeeds with an empty optional, which
    // goes to the search as it is. Only a value of the wrong kind is refused.
    auto scan_id = args.optional_text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    auto query = args.text("query");
    if (!query) return std::move(query).take_error();
    auto limit = args.unsigned64("limit");
    if (!limit) return std::move(limit).take_error();
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    auto matches = catalogue::search_entries(*dir, *scan_id, *query, *limit);
    if (!matches) return std::move(matches).take_error();
    return reply_json(*matches);
}

util::Result<std::string> get_catalogue_scan_summary_command(
    framework::App& app, const framework::Invocation& invocation) {
    // The temporary reader may end with this line, because text returns its result by value.
    auto scan_id = args_of(invocation).text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    auto summary = catalogue::get_scan_summary(*dir, *scan_id);
    if (!summary) return std::move(summary).take_error();
    return reply_json(*summary);
}

util::Result<std::string> list_catalogue_duplicate_groups_command(
    framework::App& app, const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto scan_id = args.text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    // The limit is required and may be as large as an unsigned 64-bit number; it is passed on
    // without a cap of its own.
    auto limit = args.unsigned64("limit");
    if (!limit) return std::move(limit).take_error();
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    auto groups = catalogue::list_duplicate_groups(*dir, *scan_id, *limit);
    if (!groups) return std::move(groups).take_error();
    return reply_json(*groups);
}

namespace {

// A check stopped by the user frees its worker instead of running on for seconds.
QueryCancels RUNNING_QUERIES;

// An id is only a name for the check: a long one is refused before anything keeps it.
util::Status check_request_id(std::string_view command, const std::string& id) {
    // An id of exactly the maximum length is accepted. size() counts bytes, so an id with
    // non-ASCII characters reaches the limit with fewer characters.
    if (id.size() <= MAX_QUERY_REQUEST_ID_BYTES) return {};
    return util::fail(argument_error_text(
        command, "requestId",
        "it is longer than " + std::to_string(MAX_QUERY_REQUEST_ID_BYTES) + " bytes"));
}

}  // namespace

// With a requestId the check is registered in RUNNING_QUERIES for as long as it runs, which lets
// cancel_catalogue_query_command reach its flag from another call. Without one it runs the same
// way, but nothing else can stop it.
util::Result<std::string> list_catalogue_cross_drive_duplicate_groups_command(
    framework::App& app, const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto limit = args.unsigned64("limit");
    if (!limit) return std::move(limit).take_error();
    auto request_id = args.optional_text("requestId");
    if (!request_id) return std::move(request_id).take_error();
    if (*request_id) {
        if (auto checked = check_request_id(invocation.command, **request_id); !checked) {
            return std::move(checked).take_error();
        }
    }
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    const std::optional<std::string>& id = *request_id;
    // Registration waits until the arguments and the folder have passed, so none of the early
    // returns above can leave an id behind. Without an id the flag is a private one that stays
    // false.
    CancelFlag stop = id ? RUNNING_QUERIES.start(*id, QueryCancels::Clock::now())
                         : std::make_shared<std::atomic<bool>>(false);
    // The catalogue borrows the raw flag pointer; the local stop keeps the flag alive for the
    // whole call.
    auto groups = catalogue::list_cross_drive_duplicate_groups(*dir, *limit, stop.get());
    // finish comes before the error check so that a failed check is unregistered as well.
    if (id) RUNNING_QUERIES.finish(*id, stop);
    if (!groups) return std::move(groups).take_error();
    return reply_json(*groups);
}

util::Result<std::string> cancel_catalogue_query_command(framework::App&,
                                                         const framework::Invocation& invocation) {
    auto request_id = args_of(invocation).text("requestId");
    if (!request_id) return std::move(request_id).take_error();
    // The same bound as in the cross-drive command, so an id accepted there is accepted here too.
    if (auto checked = check_request_id(invocation.command, *request_id); !checked) {
        return std::move(checked).take_error();
    }
    // The time comes from the same clock as the one given to start, so the registry can compare
    // the two.
    RUNNING_QUERIES.cancel(*request_id, QueryCancels::Clock::now());
    return reply_json(nullptr);
}

// Only scanId and tags must be present. For example {"scanId":"a","tags":[]} passes with an empty
// tag list, five empty optionals and localEdit taken as false.
util::Result<std::string> update_catalogue_scan_metadata_command(
    framework::App& app, const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto scan_id = args.text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    auto nickname = args.optional_text("nickname");
    if (!nickname) return std::move(nickname).take_error();
    auto notes = args.optional_text("notes");
    if (!notes) return std::move(notes).take_error();
    auto tags = args.text_list("tags");
    if (!tags) return std::move(tags).take_error();
    auto color = args.optional_text("color");
    if (!color) return std::move(color).take_error();
    auto client_name = args.optional_text("clientName");
    if (!client_name) return std::move(client_name).take_error();
    auto work_type = args.optional_text("workType");
    if (!work_type) return std::move(work_type).take_error();
    auto local_edit = args.optional_boolean("localEdit");
    if (!local_edit) return std::move(local_edit).take_error();
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    // local_edit is a Result around an optional: the arrow reaches the optional, and value_or
    // turns a missing or null localEdit into false.
    auto session =
        catalogue::update_scan_metadata(*dir, *scan_id, *nickname, *notes, *tags, *color,
                                        *client_name, *work_type, local_edit->value_or(false));
    if (!session) return std::move(session).take_error();
    return reply_json(*session);
}

util::Result<std::string> update_catalogue_scan_sync_status_command(
    framework::App& app, const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto scan_id = args.text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    // Checked here only for being text; which statuses are acceptable is left to the catalogue
    // call.
    auto sync_status = args.text("syncStatus");
    if (!sync_status) return std::move(sync_status).take_error();
    auto cloud_drive_id = args.optional_text("cloudDriveId");
    if (!cloud_drive_id) return std::move(cloud_drive_id).take_error();
    auto cloud_scan_id = args.optional_text("cloudScanId");
    if (!cloud_scan_id) return std::move(cloud_scan_id).take_error();
    auto cloud_synced_at = args.optional_text("cloudSyncedAt");
    if (!cloud_synced_at) return std::move(cloud_synced_at).take_error();
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    if (auto status = catalogue::update_scan_sync_status(
            *dir, *scan_id, *sync_status, *cloud_drive_id, *cloud_scan_id, *cloud_synced_at);
        !status) {
        return std::move(status).take_error();
    }
    return reply_json(nullptr);
}

// Hands over the app's folder Result unresolved, unlike the query commands: delete_catalogue_scan
// resolves it for the catalogue and passes the same Result on to the thumbnail clean-up.
util::Result<std::string> delete_catalogue_scan_command(framework::App& app,
                                                        const framework::Invocation& invocation) {
    auto scan_id = args_of(invocation).text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    if (auto status = delete_catalogue_scan(app.app_data_dir(), *scan_id); !status) {
        return std::move(status).take_error();
    }
    return reply_json(nullptr);
}

util::Result<std::string> clear_catalogue_scans_command(framework::App& app,
                                                        const framework::Invocation&) {
    // An error from the folder removal and one from emptying the tables both end up here; null is
    // answered only when both steps succeeded.
    if (auto status = clear_catalogue_scans(app.app_data_dir()); !status) {
        return std::move(status).take_error();
    }
    return reply_json(nullptr);
}

}  // namespace lib
