/*
 * Looks up a command by name in one constant table, reads its typed arguments and answers the page
 * with JSON text or a rejection. Handlers come in two shapes: work functions return a util::Result
 * that run_command sends as the reply, while handle functions get the invocation itself and answer
 * it on their own, possibly after they have returned. dispatch_command finds the entry, gathers a
 * still arriving argument unless the entry streams it, refuses unreadable text, then passes on to
 * run_command, which picks the thread. Arguments are checked one at a time, so the first bad one
 * decides the rejection and nothing has been acted on by then. Names outside the table go to the
 * automation commands.
 */
#include "lib/commands.h"

#include <exception>
#include <filesystem>
#include <memory>

#include "catalogue/connection.h"
#include "catalogue/reads.h"
#include "catalogue/records.h"
#include "catalogue/save_scan.h"
#include "lib/automation_commands.h"
#include "lib/catalogue_query_commands.h"
#include "lib/command_args.h"
#include "lib/scan_commands.h"
#include "lib/scanner_state.h"
#include "lib/thumbnail_batch_commands.h"
#include "lib/thumbnail_cache_commands.h"
#include "lib/thumbnail_record_commands.h"
#include "lib/wrappers.h"
#include "scanner/drives.h"
#include "scanner/file_ops.h"
#include "scanner/trash.h"
#include "shell/app_menu.h"
#include "shell/desktop_services.h"
#include "shell/menubar_window.h"
#include "shell/tray.h"
#include "shell/windows.h"
#include "thumbnails/generate_thumbnail.h"
#include "thumbnails/scan_thumbnail.h"
#include "util/json_text.h"

namespace lib {

namespace {

// --- scanning ------------------------------------------------------------------------------

constexpr std::size_t REPLY_PIECE_BYTES = std::size_t{1} << 20;

// Answers through a callback, because the scan ends long after this function has returned. Only
// argument errors are answered at once; scanId is checked before path, so when both are bad the
// rejection names scanId.
void start_scan_command(framework::App& app, framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto scan_id = args.text("scanId");
    if (!scan_id) return invocation.reply.reject(scan_id.error());
    auto path = args.root_path("path");
    if (!path) return invocation.reply.reject(path.error());
    // The callback holds its own copy of the reply, since the invocation reference cannot be
    // relied on once this function returns. Both strings are moved out of their Results, so
    // neither may be read after this call.
    start_scan(app, app.state<ScannerState>(), std::move(*scan_id), std::move(*path),
               [reply = invocation.reply](util::Result<scanner::ScanResult> result) mutable {
                   // A failed scan is rejected before any writing begins; once pieces are going
                   // out, the reply is already a resolved one.
                   if (!result) return reply.reject(result.error());
                   // Written in pieces, so that a drive-sized reply streams out as it is written.
                   reply.resolve_written([&](const framework::ReplyPut& put) {
                       // The piece size is 1 << 20, or 1,048,576 bytes, so a reply of many
                       // megabytes is never built as one string here.
                       scanner::write_json_in_pieces(*result, REPLY_PIECE_BYTES,
                                                     [&](std::string& out) {
                                                         // The order matters: put must see the piece before
                                                         // it is cleared, and its answer is kept because the
                                                         // writer needs it after the clear. Clearing lets the
                                                         // same buffer take the next piece; without it each
                                                         // piece would repeat the ones before.
                                                         bool more = put(out);
                                                         out.clear();
                                                         return more;
                                                     });
                   });
               });
}

// Success carries no data, so the page gets null; an error from cancel_scan is passed on as its
// own text.
util::Result<std::string> cancel_scan_command(framework::App& app,
                                              const framework::Invocation& invocation) {
    // The argument reader is a temporary that is gone after this statement. That is fine because
    // text() returns an owned std::string, not a view into the arguments.
    auto scan_id = args_of(invocation).text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    if (auto status = cancel_scan(app.state<ScannerState>(), *scan_id); !status) {
        return std::move(status).take_error();
    }
    return reply_json(nullptr);
}

// Answers with the progress as it stands at the call. The page has to ask again for a newer state,
// as nothing is pushed from here.
util::Result<std::string> get_scan_progress_command(framework::App& app,
                                                    const framework::Invocation& invocation) {
    auto scan_id = args_of(invocation).text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    auto progress = get_scan_progress(app.state<ScannerState>(), *scan_id);
    if (!progress) return std::move(progress).take_error();
    return reply_json(*progress);
}

// --- drives and desktop file operations -----------------------------------------------------

scanner::GtkThreadPoster gtk_thread_of(framework::App& app) {
    // Captures the app by reference, so the app must outlive the poster and each callback that
    // still holds it, including those of a dialog left open.
    return [&app](std::function<void()> work) { app.run_on_main(std::move(work)); };
}

// Takes no arguments, so both parameters are unnamed and whatever the page sends along is ignored.
util::Result<std::string> list_mounted_drives_command(framework::App&,
                                                      const framework::Invocation&) {
    return reply_json(scanner::list_mounted_drives());
}

util::Result<std::string> eject_mounted_drive_command(framework::App&,
                                                      const framework::Invocation& invocation) {
    // Read with root_path rather than text, so a mount path holding NUL is refused before the
    // eject is tried.
    auto mount_path = args_of(invocation).root_path("mountPath");
    if (!mount_path) return std::move(mount_path).take_error();
    if (auto status = scanner::eject_mounted_drive(*mount_path); !status) {
        return std::move(status).take_error();
    }
    return reply_json(nullptr);
}

// Checks run from cheap to costly: argument types first, then the catalogue lookup, and only then
// are files moved. An empty relativePaths skips the lookup, since there is no file to protect, and
// still goes through the scanner call to get its normal reply.
util::Result<std::string> move_duplicate_files_to_trash_command(
    framework::App& app, const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto root_path = args.root_path("rootPath");
    if (!root_path) return std::move(root_path).take_error();
    auto relative_paths = args.text_list("relativePaths");
    if (!relative_paths) return std::move(relative_paths).take_error();
    // Only a drive the catalogue knows: the page names the root, and any folder would do.
    if (!relative_paths->empty()) {
        auto dir = catalogue_dir(app);
        if (!dir) return std::move(dir).take_error();
        // The result has two layers: `!saved` means that the lookup itself failed, `!*saved` that
        // it worked and the root is not a saved one. Testing only the first would let any root
        // through.
        auto saved = catalogue::is_saved_scan_root(*dir, *root_path);
        if (!saved) return std::move(saved).take_error();
        if (!*saved) return util::fail(std::string(scanner::TRASH_OUTSIDE_SAVED_DRIVE));
    }
    auto moved =
        scanner::move_duplicate_files_to_trash(app.app_data_dir(), *root_path, *relative_paths);
    if (!moved) return std::move(moved).take_error();
    return reply_json(*moved);
}

// relativePath may be absent or null and is then handed on as none, while a value of the wrong
// type is still rejected.
util::Result<std::string> reveal_path_command(framework::App&,
                                              const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto root_path = args.root_path("rootPath");
    if (!root_path) return std::move(root_path).take_error();
    auto relative_path = args.optional_text("relativePath");
    if (!relative_path) return std::move(relative_path).take_error();
    if (auto status = scanner::reveal_path(*root_path, *relative_path); !status) {
        return std::move(status).take_error();
    }
    return reply_json(nullptr);
}

// The dialog commands answer when their dialog closes: the command thread goes on meanwhile.
void choose_folder_command(framework::App& app, framework::Invocation& invocation) {
    // `!initial_path` is true only for a bad argument. An absent path is a successful read holding
    // none, and the dialog opens without a starting folder from the page.
    auto initial_path = args_of(invocation).optional_text("initialPath");
    if (!initial_path) return invocation.reply.reject(initial_path.error());
    // The reply is copied into the callback because the dialog answers after this function has
    // returned. A closed dialog is not an error: the optional goes to reply_json as it is, with or
    // without a folder.
    scanner::choose_folder(gtk_thread_of(app), *initial_path,
                           [reply = invocation.reply](std::optional<std::string> chosen) mutable {
                               reply.resolve_json(reply_json(chosen));
                           });
}

// Runs in three stages: the arguments are read here, the dialog picks a path, then a pool task
// writes the file. All arguments are read before the dialog opens, so the user is never asked for
// a file name that a bad argument would waste.
void save_csv_file_command(framework::App& app, framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto default_filename = args.text("defaultFilename");
    if (!default_filename) return invocation.reply.reject(default_filename.error());
    auto contents = args.text("contents");
    if (!contents) return invocation.reply.reject(contents.error());
    auto title = args.optional_text("title");
    if (!title) return invocation.reply.reject(title.error());
    // Written on the pool, not on the GTK thread the dialog answers on.
    auto answer_with = [&app, reply = invocation.reply,
                        contents = std::make_shared<const std::string>(std::move(*contents))](
                           std::optional<std::filesystem::path> chosen) mutable {
        // No path chosen means that the user gave up: the page gets null and no task is started.
        if (!chosen) return reply.resolve_null();
        // The task takes its own reply and path, as the callback may be gone when it runs. The
        // contents sit behind a shared_ptr, so copying the callback or the task shares one text
        // instead of duplicating a large file.
        app.spawn_blocking([reply, contents, chosen = std::move(*chosen)]() mutable {
            answer(reply, scanner::save_csv_file(chosen, *contents));
        });
    };
    // The contents are already inside answer_with by now; default_filename is moved too, so
    // neither Result may be read below this call.
    scanner::choose_csv_file(gtk_thread_of(app), std::move(*default_filename), *title,
                             std::move(answer_with));
}

// One call checks the whole list against the one root, so the page can ask about many files in a
// single round trip.
util::Result<std::string> check_paths_exist_command(framework::App&,
                                                    const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto root_path = args.root_path("rootPath");
    if (!root_path) return std::move(root_path).take_error();
    auto relative_paths = args.text_list("relativePaths");
    if (!relative_paths) return std::move(relative_paths).take_error();
    auto checks = scanner::check_paths_exist(*root_path, *relative_paths);
    if (!checks) return std::move(checks).take_error();
    return reply_json(*checks);
}

// --- the catalogue -------------------------------------------------------------------------

util::Result<std::string> import_catalogue_scan_command(framework::App& app,
                                                        const framework::Invocation& invocation) {
    // One pass over the text, as it arrives: the scan goes straight into records, never into a
    // DOM.
    auto args = CommandArgs::with_streamed_scan_result(invocation, "result");
    // Must come before the keys are read. If the argument was cut off before syncStatus, for
    // example, reading on would report a missing key and hide the real cause.
    if (auto arrived = argument_arrived(invocation); !arrived)
        return std::move(arrived).take_error();
    auto scan_id = args.text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    // The streamed scan is handed out once and only under the key given above, so this must stay
    // the single read of "result". The small arguments come from the object filled in the same
    // pass.
    auto result = args.scan_result("result");
    if (!result) return std::move(result).take_error();
    auto sync_status = args.text("syncStatus");
    if (!sync_status) return std::move(sync_status).take_error();
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    // Reached only with every argument read and the directory known, so a rejection above leaves
    // the catalogue untouched.
    auto session = catalogue::import_catalogue_scan(*dir, *scan_id, *result, *sync_status);
    if (!session) return std::move(session).take_error();
    return reply_json(*session);
}

// The catalogue directory is looked up on each call and can fail by itself; that error reaches the
// page before any read is tried.
util::Result<std::string> list_catalogue_scan_sessions_command(framework::App& app,
                                                               const framework::Invocation&) {
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    auto sessions = catalogue::list_scan_sessions(*dir);
    if (!sessions) return std::move(sessions).take_error();
    return reply_json(*sessions);
}

util::Result<std::string> list_catalogue_scan_entries_command(
    framework::App& app, const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto scan_id = args.text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    // Optional: a page of the entries, for readers that cannot hold them all at once.
    auto after_path = args.optional_text("afterPath");
    if (!after_path) return std::move(after_path).take_error();
    // Two layers again: a failed Result is a bad limit and is rejected, while a successful none
    // means that the page set no limit.
    auto limit = args.optional_unsigned64("limit");
    if (!limit) return std::move(limit).take_error();
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    // The braces build the page request from the two optionals, each of which may be none on its
    // own. With neither given, no paging is asked for.
    auto entries = catalogue::list_scan_entries(*dir, *scan_id, {*after_path, *limit});
    if (!entries) return std::move(entries).take_error();
    return reply_json(*entries);
}

// Both scanId and folderPath are required; leaving out the folder is a rejection, not a request
// for the top level.
util::Result<std::string> list_catalogue_folder_children_command(
    framework::App& app, const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto scan_id = args.text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    auto folder_path = args.text("folderPath");
    if (!folder_path) return std::move(folder_path).take_error();
    auto dir = catalogue_dir(app);
    if (!dir) return std::move(dir).take_error();
    auto children = catalogue::list_catalogue_folder_children(*dir, *scan_id, *folder_path);
    if (!children) return std::move(children).take_error();
    return reply_json(*children);
}

// --- thumbnails ----------------------------------------------------------------------------

util::Result<std::string> generate_thumbnail_command(framework::App&,
                                                     const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto root_path = args.root_path("rootPath");
    if (!root_path) return std::move(root_path).take_error();
    auto relative_path = args.text("relativePath");
    if (!relative_path) return std::move(relative_path).take_error();
    // The table lists this command as MainThread, so the thumbnail is made inside the dispatch
    // call, and the caller goes on only when it is done.
    auto thumbnail = thumbnails::generate_thumbnail(*root_path, *relative_path);
    if (!thumbnail) return std::move(thumbnail).take_error();
    return reply_json(*thumbnail);
}

// --- the desktop shell ------------------------------------------------------------------------

util::Result<std::string> open_main_window_command(framework::App& app,
                                                   const framework::Invocation&) {
    // The window commands have no arguments to read; the outcome of the shell call becomes the
    // reply through reply_of.
    return reply_of(shell::open_main_window(app));
}

util::Result<std::string> open_preferences_window_command(framework::App& app,
                                                          const framework::Invocation&) {
    return reply_of(shell::open_preferences_window(app));
}

util::Result<std::string> hide_menubar_window_command(framework::App& app,
                                                      const framework::Invocation&) {
    return reply_of(shell::hide_menubar_window(app));
}

util::Result<std::string> set_app_menu_state_command(framework::App& app,
                                                     const framework::Invocation& invocation) {
    // The state comes as an object or as an array of one boolean. The array form cannot name the
    // service, so [true] gives is_signed_in true and leaves has_workspace_service at its default,
    // also true.
    auto state = args_of(invocation).app_menu_state("state");
    if (!state) return std::move(state).take_error();
    return reply_of(
        shell::set_app_menu_state(app, state->is_signed_in, state->has_workspace_service));
}

// Both flags are required and passed on separately. No combination is refused here, so syncing and
// paused may both be true.
util::Result<std::string> set_menubar_sync_state_command(framework::App& app,
                                                         const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto is_syncing = args.boolean("isSyncing");
    if (!is_syncing) return std::move(is_syncing).take_error();
    auto is_paused = args.boolean("isPaused");
    if (!is_paused) return std::move(is_paused).take_error();
    return reply_of(shell::set_menubar_sync_state(app, *is_syncing, *is_paused));
}

util::Result<std::string> set_app_theme_command(framework::App& app,
                                                const framework::Invocation& invocation) {
    auto theme = args_of(invocation).text("theme");
    if (!theme) return std::move(theme).take_error();
    // The theme name is not compared with any list here; it goes to the shell as given, and the
    // shell's result decides the reply.
    return reply_of(shell::set_app_theme(app, *theme));
}

util::Result<std::string> show_user_notification_command(framework::App& app,
                                                         const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto title = args.text("title");
    if (!title) return std::move(title).take_error();
    auto body = args.text("body");
    if (!body) return std::move(body).take_error();
    return reply_of(shell::show_user_notification(app, *title, *body));
}

// Answers before the loop ends, so the page gets its null.
void quit_app_command(framework::App& app, framework::Invocation& invocation) {
    // This is why the command is a handle function: a work function's reply is sent only after it
    // returns, which here would be after quit_app.
    invocation.reply.resolve_null();
    shell::quit_app(app);
}

// --- answered by the wrappers themselves ---------------------------------------------------

util::Result<std::string> local_thumbnail_ping(framework::App&,
                                               const framework::Invocation& invocation) {
    auto scan_id = args_of(invocation).text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    // Echoes the id as a JSON string: scanId "a1" answers "thumbnail ping:a1".
    return reply_json("thumbnail ping:" + *scan_id);
}

util::Result<std::string> set_thumbnail_user_active_command(
    framework::App&, const framework::Invocation& invocation) {
    auto is_active = args_of(invocation).boolean("isActive");
    if (!is_active) return std::move(is_active).take_error();
    set_thumbnail_user_active(*is_active);
    return reply_json(nullptr);
}

// The fields are name, thread, failure prefix, work, handle and argument mode. Each entry sets
// exactly one of work and handle; the pool entries carry a prefix for exceptions, the main thread
// ones leave it empty. With a handle, run_command reads neither thread nor prefix, so
// start_scan_command is called directly although its entry says BlockingPool. Names must be
// unique, as the first match wins. A command that reads its argument as it arrives must be marked
// Streamed, or the argument is gathered whole beforehand.
constexpr CommandEntry COMMANDS[] = {
    {"start_scan", Runs::BlockingPool, SCANNER_WORKER_FAILED, nullptr, start_scan_command},
    {"cancel_scan", Runs::MainThread, {}, cancel_scan_command},
    {"get_scan_progress", Runs::MainThread, {}, get_scan_progress_command},
    {"list_mounted_drives", Runs::MainThread, {}, list_mounted_drives_command},
    {"eject_mounted_drive", Runs::MainThread, {}, eject_mounted_drive_command},
    {"move_duplicate_files_to_trash", Runs::MainThread, {}, move_duplicate_files_to_trash_command},
    {"reveal_path", Runs::MainThread, {}, reveal_path_command},
    {"choose_folder", Runs::MainThread, {}, nullptr, choose_folder_command},
    {"save_csv_file", Runs::MainThread, {}, nullptr, save_csv_file_command},
    {"check_paths_exist", Runs::MainThread, {}, check_paths_exist_command},
    {"import_catalogue_scan",
     Runs::MainThread,
     {},
     import_catalogue_scan_command,
     nullptr,
     Argument::Streamed},
    {"list_catalogue_scan_sessions", Runs::MainThread, {}, list_catalogue_scan_sessions_command},
    {"list_catalogue_scan_entries", Runs::MainThread, {}, list_catalogue_scan_entries_command},
    {"list_catalogue_folder_children",
     Runs::MainThread,
     {},
     list_catalogue_folder_children_command},
    {"generate_thumbnail", Runs::MainThread, {}, generate_thumbnail_command},
    {"copy_reusable_thumbnail_records",
     Runs::MainThread,
     {},
     copy_reusable_thumbnail_records_command},
    {"get_local_thumbnail_progress", Runs::MainThread, {}, get_local_thumbnail_progress_command},
    {"list_local_thumbnail_failures", Runs::MainThread, {}, list_local_thumbnail_failures_command},
    {"list_local_thumbnail_storage_summaries",
     Runs::MainThread,
     {},
     list_local_thumbnail_storage_summaries_command},
    {"search_catalogue_entries", Runs::MainThread, {}, search_catalogue_entries_command},
    {"get_catalogue_scan_summary", Runs::MainThread, {}, get_catalogue_scan_summary_command},
    {"list_catalogue_duplicate_groups",
     Runs::MainThread,
     {},
     list_catalogue_duplicate_groups_command},
    {"list_catalogue_cross_drive_duplicate_groups", Runs::BlockingPool, CROSS_DRIVE_WORKER_FAILED,
     list_catalogue_cross_drive_duplicate_groups_command},
    {"cancel_catalogue_query", Runs::MainThread, {}, cancel_catalogue_query_command},
    {"update_catalogue_scan_metadata",
     Runs::MainThread,
     {},
     update_catalogue_scan_metadata_command},
    {"update_catalogue_scan_sync_status",
     Runs::MainThread,
     {},
     update_catalogue_scan_sync_status_command},
    {"delete_catalogue_scan", Runs::BlockingPool, CATALOGUE_DELETE_WORKER_FAILED,
     delete_catalogue_scan_command},
    {"clear_catalogue_scans", Runs::MainThread, {}, clear_catalogue_scans_command},
    {"get_local_thumbnail", Runs::MainThread, {}, get_local_thumbnail_command},
    {"get_local_thumbnails", Runs::MainThread, {}, get_local_thumbnails_command},
    {"get_or_generate_local_thumbnail",
     Runs::MainThread,
     {},
     get_or_generate_local_thumbnail_command},
    {"get_or_generate_local_preview", Runs::BlockingPool, PREVIEW_WORKER_FAILED,
     get_or_generate_local_preview_command},
    {"get_local_display_thumbnails", Runs::BlockingPool, DISPLAY_THUMBNAIL_WORKER_FAILED,
     get_local_display_thumbnails_command},
    {"repair_local_display_thumbnails", Runs::BlockingPool, DISPLAY_THUMBNAIL_REPAIR_WORKER_FAILED,
     repair_local_display_thumbnails_command},
    {"clear_local_thumbnails", Runs::BlockingPool, THUMBNAIL_CLEANUP_WORKER_FAILED,
     clear_local_thumbnails_command},
    {"compact_local_thumbnails_for_scan", Runs::BlockingPool, THUMBNAIL_COMPACTION_WORKER_FAILED,
     compact_local_thumbnails_for_scan_command},
    {"generate_local_thumbnails", Runs::BlockingPool, THUMBNAIL_WORKER_FAILED, nullptr,
     generate_local_thumbnails_command, Argument::Streamed},
    {"generate_local_thumbnails_for_scan", Runs::BlockingPool, THUMBNAIL_WORKER_FAILED, nullptr,
     generate_local_thumbnails_for_scan_command},
    {"get_cloud_thumbnail", Runs::BlockingPool, CLOUD_THUMBNAIL_WORKER_FAILED,
     get_cloud_thumbnail_command},
    {"get_cloud_thumbnails", Runs::BlockingPool, CLOUD_THUMBNAIL_BATCH_WORKER_FAILED,
     get_cloud_thumbnails_command},
    {"get_cloud_upload_thumbnails", Runs::BlockingPool, CLOUD_UPLOAD_THUMBNAIL_WORKER_FAILED,
     get_cloud_upload_thumbnails_command, nullptr, Argument::Streamed},
    {"cache_cloud_thumbnail", Runs::BlockingPool, CLOUD_THUMBNAIL_CACHE_WORKER_FAILED,
     cache_cloud_thumbnail_command},
    {"local_thumbnail_ping", Runs::MainThread, {}, local_thumbnail_ping},
    {"open_main_window", Runs::MainThread, {}, open_main_window_command},
    {"open_preferences_window", Runs::MainThread, {}, open_preferences_window_command},
    {"hide_menubar_window", Runs::MainThread, {}, hide_menubar_window_command},
    {"set_app_menu_state", Runs::MainThread, {}, set_app_menu_state_command},
    {"set_menubar_sync_state", Runs::MainThread, {}, set_menubar_sync_state_command},
    {"set_app_theme", Runs::MainThread, {}, set_app_theme_command},
    {"show_user_notification", Runs::MainThread, {}, show_user_notification_command},
    {"quit_app", Runs::MainThread, {}, nullptr, quit_app_command},
    {"set_thumbnail_user_active", Runs::MainThread, {}, set_thumbnail_user_active_command},
};

}  // namespace

// The array is a constant with static storage, so the span stays valid for the life of the
// program, and callers see the very table that dispatch_command searches.
std::span<const CommandEntry> command_table() {
    return COMMANDS;
}

// Takes one of three routes: a handle is called directly, main thread work is run and answered in
// place, other work goes to the pool. The pool route moves the invocation away, so the caller must
// not use it afterwards.
void run_command(framework::App& app, framework::Invocation& invocation,
                 const CommandEntry& entry) {
    // Tested first because entries with a handle have a null work pointer, which the routes below
    // would call.
    if (entry.handle != nullptr) {
        entry.handle(app, invocation);
        return;
    }
    if (entry.runs == Runs::MainThread) {
        answer_json(invocation.reply, entry.work(app, invocation));
        return;
    }
    // The task owns the invocation; arguments are read there, as the work's first step.
    auto task = [&app, work = entry.work, prefix = std::string(entry.failure_prefix),
                 owned = std::make_shared<framework::Invocation>(std::move(invocation))] {
        // Only gives the variable a value to start with: either the try or the catch replaces it
        // before the answer is sent.
        util::Result<std::string> result = util::fail("");
        try {
            // An error that the work returns normally is sent as it is, without the prefix; the
            // prefix is only for exceptions.
            result = work(app, *owned);
        } catch (...) {
            // The exception has to become a result here, or it would skip the answer below and
            // leave the page waiting. The prefix was copied into the task along with the work
            // pointer, so the task does not depend on the table entry.
            result = util::fail(prefix + worker_failure_cause(std::current_exception()));
        }
        // Placed after the try block so that success, returned error and exception all end in this
        // one answer.
        answer_json(owned->reply, result);
    };
    app.spawn_blocking(std::move(task));
}

namespace {

// Text that cannot be read as text says so, and where; otherwise the first key read would take
// the blame for whichever value holds the fault. Streamed arguments answer for themselves.
std::optional<std::string> argument_text_refusal(const framework::Invocation& invocation) {
    // Arguments that parsed need no further look, so the byte scan below is paid for only after a
    // failed parse.
    if (!invocation.args().is_discarded()) return std::nullopt;
    auto offset = util::invalid_text_offset(invocation.args_text);
    // The text is readable but is not JSON. There is no offset to report, so the command runs and
    // its own argument reads give the rejection.
    if (!offset) return std::nullopt;
    // For set_app_theme with the fault at offset 17 this reads: The arguments of set_app_theme are
    // not valid text at byte 17.
    return "The arguments of " + invocation.command + " are not valid text at byte " +
           std::to_string(*offset) + ".";
}

}  // namespace

// True means that the command was taken care of here, even if by a rejection; for a name outside
// the table, the automation dispatcher's answer is returned. The steps depend on their order: the
// entry decides whether to gather, and the text check needs the gathered text.
bool dispatch_command(framework::App& app, framework::Invocation& invocation) {
    const CommandEntry* entry = nullptr;
    for (const auto& candidate : COMMANDS) {
        if (candidate.name == invocation.command) {
            entry = &candidate;
            break;
        }
    }
    // A large argument still arriving is gathered whole for every command that does not stream
    // it, the automation build's included.
    if (invocation.args_stream && (entry == nullptr || entry->argument != Argument::Streamed)) {
        // When gathering fails, its reason is the answer and no handler runs. This holds for
        // unknown names too, since the lookup result is acted on only afterwards.
        if (auto gathered = invocation.gather_args(); !gathered) {
            invocation.reply.reject(gathered.error());
            return true;
        }
    }
    // Has to follow the gathering, because automation commands read a whole argument, and precede
    // the lines below, which use the entry.
    if (entry == nullptr) return dispatch_automation_command(app, invocation);
    const bool streams = entry->argument == Argument::Streamed;
    // Streamed commands skip this check, as it asks for the parsed form of the whole argument,
    // which streaming is there to avoid.
    if (auto refusal = streams ? std::nullopt : argument_text_refusal(invocation)) {
        invocation.reply.reject(*refusal);
        return true;
    }
    // The invocation may have been moved into a pool task after this call, so nothing here touches
    // it again.
    run_command(app, invocation, *entry);
    return true;
}

}  // namespace lib
