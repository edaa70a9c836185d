/*
 * Turns thumbnail invocations into calls on the thumbnails code, in two shapes. The generate
 * commands check their arguments on the calling thread, then queue a pool task that answers
 * through a copy of the reply. The cloud commands do their work in the calling thread and return
 * JSON text or an error. In both shapes arguments are read one after another and the first bad one
 * ends the command, so the order of the reads decides which message is answered.
 */
#include "lib/thumbnail_batch_commands.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/command_args.h"
#include "lib/thumbnail_args.h"
#include "lib/wrappers.h"
#include "thumbnails/batch.h"
#include "thumbnails/cloud_thumbnails.h"
#include "thumbnails/progress_reporting.h"

namespace lib {

namespace {

// Offers "background" and "complete" as the choices and leaves the mapping to a mode to
// thumbnail_resource_mode. A refused value comes back as an error before any work is queued.
util::Result<thumbnails::ThumbnailResourceMode> resource_mode(const CommandArgs& args) {
    auto mode = args.optional_choice("resourceMode", {"background", "complete"});
    if (!mode) return std::move(mode).take_error();
    return thumbnails::thumbnail_resource_mode(*mode);
}

// The reporter's callback refers to `app`, so a reporter must not outlive it. The data directory
// is looked up once, when the reporter is made.
thumbnails::ThumbnailReporter reporter_for(framework::App& app) {
    return thumbnails::thumbnail_reporter(
        [&app](std::string_view event, std::string payload) {
            app.emit_json(event, std::move(payload));
        },
        app.app_data_dir());
}

// Writes the invocation line and "queued worker", then runs `batch` on the blocking pool; a
// task that throws answers the worker-failure text and the cause.
template <class Batch>
void hand_off(framework::App& app, framework::Invocation& invocation, const char* invoked,
              const std::string& scan_id, Batch batch) {
    // Both lines go out before the task is spawned; otherwise a quick worker could report its
    // first phase ahead of "queued worker".
    thumbnails::write_diagnostic_line(std::string(invoked) + scan_id);
    thumbnails::emit_thumbnail_phase(reporter_for(app), scan_id, "queued worker");
    // The reply is copied and the batch moved into the task, because the invocation may be gone by
    // the time a pool thread runs it. `app` is held by reference and must still exist then.
    app.spawn_blocking([&app, reply = invocation.reply, batch = std::move(batch)]() mutable {
        // A starting value only: the try or the catch replaces it before the answer is sent.
        util::Result<std::string> result = util::fail("");
        try {
            auto summary = batch(app);
            // An error the batch returns is answered as it stands, while one it throws gets the
            // worker-failure prefix. The JSON is built inside the try, so an exception from that
            // is answered too.
            result = summary ? util::Result<std::string>(reply_json(*summary))
                             : util::Result<std::string>(std::move(summary).take_error());
        } catch (...) {
            result = util::fail(THUMBNAIL_WORKER_FAILED +
                                worker_failure_cause(std::current_exception()));
        }
        // Sits after the try and catch, so success and failure share one answer per task.
        answer_json(reply, result);
    });
}

}  // namespace

void generate_local_thumbnails_command(framework::App& app, framework::Invocation& invocation) {
    CommandArgs args = CommandArgs::with_streamed_scan_entries(invocation, "entries");
    // Comes before the first read, so an error in the argument's arrival is answered ahead of a
    // bad scanId.
    if (auto arrived = argument_arrived(invocation); !arrived) {
        return invocation.reply.reject(arrived.error());
    }
    auto scan_id = args.text("scanId");
    if (!scan_id) return invocation.reply.reject(scan_id.error());
    auto root_path = args.root_path("rootPath");
    if (!root_path) return invocation.reply.reject(root_path.error());
    auto entries = args.scan_entries("entries");
    if (!entries) return invocation.reply.reject(entries.error());
    auto mode = resource_mode(args);
    if (!mode) return invocation.reply.reject(mode.error());
    // The id is copied, not moved, since hand_off still reads it for its log lines. The entries
    // sit behind a shared_ptr so that copies of the closure share one list and its const call can
    // move the list out; the batch can therefore use them for one run only.
    hand_off(app, invocation, "generate_local_thumbnails invoked for ", *scan_id,
             [scan_id = *scan_id, root_path = std::move(*root_path),
              entries = std::make_shared<std::vector<scanner::ScanEntry>>(std::move(*entries)),
              mode = *mode](framework::App& app) {
                 return thumbnails::run_local_thumbnails_task(app.app_data_dir(), reporter_for(app),
                                                              scan_id, root_path,
                                                              std::move(*entries), mode);
             });
}

void generate_local_thumbnails_for_scan_command(framework::App& app,
                                                framework::Invocation& invocation) {
    // This command takes no entry list, so it has no arrival to check; the task receives just the
    // data directory, a reporter, the id and the mode.
    CommandArgs args(invocation.command, invocation.args(), invocation.args_text);
    auto scan_id = args.text("scanId");
    if (!scan_id) return invocation.reply.reject(scan_id.error());
    auto mode = resource_mode(args);
    if (!mode) return invocation.reply.reject(mode.error());
    hand_off(app, invocation, "generate_local_thumbnails_for_scan invoked for ", *scan_id,
             [scan_id = *scan_id, mode = *mode](framework::App& app) {
                 return thumbnails::run_local_thumbnails_for_scan_task(
                     app.app_data_dir(), reporter_for(app), scan_id, mode);
             });
}

util::Result<std::string> get_cloud_thumbnail_command(framework::App& app,
                                                      const framework::Invocation& invocation) {
    // With both arguments missing, the error is about scanId, which scan_path_args reads first.
    auto args = scan_path_args(invocation);
    if (!args) return std::move(args).take_error();
    return reply_of(thumbnails::get_cloud_thumbnail_blocking(app.app_data_dir(), args->scan_id,
                                                             args->relative_path));
}

util::Result<std::string> get_cloud_thumbnails_command(framework::App& app,
                                                       const framework::Invocation& invocation) {
    // The list is handed over in a single call and gives a single reply, not one per path.
    auto args = path_list_args(invocation);
    if (!args) return std::move(args).take_error();
    return reply_of(thumbnails::get_cloud_thumbnails_blocking(app.app_data_dir(), args->scan_id,
                                                              args->relative_paths));
}

util::Result<std::string> get_cloud_upload_thumbnails_command(
    framework::App& app, const framework::Invocation& invocation) {
    CommandArgs args = CommandArgs::with_streamed_scan_entries(invocation, "entries");
    if (auto arrived = argument_arrived(invocation); !arrived)
        return std::move(arrived).take_error();
    auto scan_id = args.text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    auto root_path = args.root_path("rootPath");
    if (!root_path) return std::move(root_path).take_error();
    auto entries = args.scan_entries("entries");
    if (!entries) return std::move(entries).take_error();
    // Two layers are unpacked here: the outer one fails on a bad value, the inner one is empty
    // when the argument is absent, which then counts as false.
    auto generate_missing = args.optional_boolean("generateMissing");
    if (!generate_missing) return std::move(generate_missing).take_error();
    // The call blocks until its result is ready, so the id, root path and entries can stay in this
    // frame.
    return reply_of(thumbnails::get_cloud_upload_thumbnails_blocking(
        app.app_data_dir(), *scan_id, *root_path, *entries, generate_missing->value_or(false)));
}

util::Result<std::string> cache_cloud_thumbnail_command(framework::App& app,
                                                        const framework::Invocation& invocation) {
    // The five texts are all read before the cache is called, so a missing dataBase64 is answered
    // with nothing stored. The data is passed on still as text; no decoding happens here.
    CommandArgs args = args_of(invocation);
    auto scan_id = args.text("scanId");
    if (!scan_id) return std::move(scan_id).take_error();
    auto relative_path = args.text("relativePath");
    if (!relative_path) return std::move(relative_path).take_error();
    auto r2_key = args.text("r2Key");
    if (!r2_key) return std::move(r2_key).take_error();
    auto content_type = args.text("contentType");
    if (!content_type) return std::move(content_type).take_error();
    auto data = args.text("dataBase64");
    if (!data) return std::move(data).take_error();
    return reply_of(thumbnails::cache_cloud_thumbnail_blocking(
        app.app_data_dir(), *scan_id, *relative_path, *r2_key, *content_type, *data));
}

}  // namespace lib
