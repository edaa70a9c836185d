/*
 * Each command here checks its arguments, makes one call into `thumbnails` with the app data
 * folder and the scan id, and turns the outcome into JSON text. The first argument that cannot be
 * read ends the command with that argument's message, so no cache work starts on partial input.
 * The code holds no state between calls and starts no worker itself; it runs on whichever thread
 * the caller chose.
 */
#include "lib/thumbnail_cache_commands.h"

#include <utility>

#include "lib/command_args.h"
#include "lib/thumbnail_args.h"
#include "lib/wrappers.h"
#include "thumbnails/cache_maintenance.h"
#include "thumbnails/cached_thumbnail.h"
#include "thumbnails/display_thumbnails.h"
#include "thumbnails/previews.h"
#include "thumbnails/thumbnail_cache.h"

namespace lib {

namespace {

// Holds its own strings, so the values stay valid after the CommandArgs reader that produced them
// is gone.
struct PathArgs {
    std::string scan_id;
    std::string root_path;
    std::string relative_path;
};

// Reads in a fixed order and stops at the first failure: when both rootPath and relativePath are
// bad, the caller sees only the rootPath message.
util::Result<PathArgs> path_args(const framework::Invocation& invocation) {
    CommandArgs args = args_of(invocation);
    auto scan_id = args.text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    // The root folder goes through its own reader, not text(), so keep the two apart when adding
    // arguments.
    auto root_path = args.root_path("rootPath");
    if (!root_path) return std::move(root_path).take_error();
    auto relative_path = args.text("relativePath");
    if (!relative_path) return std::move(relative_path).take_error();
    // The three results are not used again, so their strings are moved out, not copied.
    return PathArgs{std::move(*scan_id), std::move(*root_path), std::move(*relative_path)};
}

}  // namespace

util::Result<std::string> get_local_thumbnail_command(framework::App& app,
                                                      const framework::Invocation& invocation) {
    auto args = scan_path_args(invocation);
    if (!args) return std::move(args).take_error();
    // No root path is read or passed on this route, unlike the get_or_generate commands, which
    // hand over the scan's root as well.
    return reply_of(thumbnails::local_thumbnail_from_cache(app.app_data_dir(), args->scan_id,
                                                           args->relative_path));
}

util::Result<std::string> get_local_thumbnails_command(framework::App& app,
                                                       const framework::Invocation& invocation) {
    auto args = path_list_args(invocation);
    if (!args) return std::move(args).take_error();
    return reply_of(thumbnails::local_thumbnails_from_cache(app.app_data_dir(), args->scan_id,
                                                            args->relative_paths));
}

util::Result<std::string> get_or_generate_local_thumbnail_command(
    framework::App& app, const framework::Invocation& invocation) {
    auto args = path_args(invocation);
    if (!args) return std::move(args).take_error();
    // The root path and the relative path travel separately; they are not joined here.
    return reply_of(thumbnails::get_or_generate_local_thumbnail(
        app.app_data_dir(), args->scan_id, args->root_path, args->relative_path));
}

util::Result<std::string> get_or_generate_local_preview_command(
    framework::App& app, const framework::Invocation& invocation) {
    auto args = path_args(invocation);
    if (!args) return std::move(args).take_error();
    return reply_of(thumbnails::get_or_generate_local_preview_blocking(
        app.app_data_dir(), args->scan_id, args->root_path, args->relative_path));
}

util::Result<std::string> get_local_display_thumbnails_command(
    framework::App& app, const framework::Invocation& invocation) {
    auto args = path_list_args(invocation);
    if (!args) return std::move(args).take_error();
    return reply_of(thumbnails::get_local_display_thumbnails_blocking(
        app.app_data_dir(), args->scan_id, args->relative_paths));
}

util::Result<std::string> repair_local_display_thumbnails_command(
    framework::App& app, const framework::Invocation& invocation) {
    auto args = path_list_args(invocation);
    if (!args) return std::move(args).take_error();
    return reply_of(thumbnails::repair_local_display_thumbnails_blocking(
        app.app_data_dir(), args->scan_id, args->relative_paths));
}

util::Result<std::string> clear_local_thumbnails_command(framework::App& app,
                                                         const framework::Invocation& invocation) {
    auto scan_id = args_of(invocation).text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    // The operation yields a Status with no value, so a failure passes its message on and success
    // has to write the reply itself.
    if (auto status = thumbnails::clear_local_thumbnails_blocking(app.app_data_dir(), *scan_id);
        !status) {
        return std::move(status).take_error();
    }
    // The nullptr overload gives the text "null", the same reply reply_of would build from a
    // successful Status.
    return reply_json(nullptr);
}

util::Result<std::string> compact_local_thumbnails_for_scan_command(
    framework::App& app, const framework::Invocation& invocation) {
    auto scan_id = args_of(invocation).text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    // Unlike the clean-up above, this operation has a value to report, so reply_of handles both
    // outcomes.
    return reply_of(
        thumbnails::compact_local_thumbnails_for_scan_blocking(app.app_data_dir(), *scan_id));
}

}  // namespace lib
