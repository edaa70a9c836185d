// Desktop file operations. Existence follows links (a link to nothing does not exist); reveal
// leaves it to the file manager to judge the target, as the desktop's own "show" does.
#include "scanner/file_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/dialogs.h"
#include "platform/reveal.h"
#include "scanner/relative_path.h"
#include "scanner/scan_paths.h"
#include "util/json_text.h"
#include "util/replace_file.h"

namespace scanner {
namespace {

// Uses stat, so a link to a folder passes; an error, a missing path included, answers false.
bool is_folder(const std::filesystem::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

void write_json(std::string& out, const PathExistenceCheck& value) {
    out += "{\"relativePath\":";
    util::append_json_string(out, value.relative_path);
    out += ",\"exists\":";
    out += value.exists ? "true" : "false";
    out += '}';
}

void write_json(std::string& out, const std::vector<PathExistenceCheck>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        write_json(out, values[i]);
    }
    out += ']';
}

util::Result<std::vector<PathExistenceCheck>> check_paths_exist(
    std::string_view root_path, const std::vector<std::string>& relative_paths) {
    std::filesystem::path root{std::string(root_path)};
    // Checked first, so that an unplugged drive gives one clear error instead of a list in which
    // each item is missing.
    if (!is_folder(root)) return util::fail(std::string(DRIVE_ROOT_MISSING));
    std::vector<PathExistenceCheck> checks;
    checks.reserve(relative_paths.size());
    for (const std::string& relative : relative_paths) {
        // A path that cannot be joined ends the call and drops the answers collected so far.
        util::Result<std::filesystem::path> joined = path_from_relative_path(root, relative);
        if (!joined) return std::move(joined).take_error();
        struct stat status {};
        // A stat failure of any sort counts as absent, for example a parent folder that may not be
        // searched, not only a missing file.
        checks.push_back({relative, stat(joined->c_str(), &status) == 0});
    }
    return checks;
}

util::Status reveal_path(std::string_view root_path,
                         const std::optional<std::string>& relative_path) {
    // Without a relative path the root itself is the target.
    std::filesystem::path target{std::string(root_path)};
    if (relative_path) {
        util::Result<std::filesystem::path> joined =
            path_from_relative_path(target, *relative_path);
        if (!joined) return std::move(joined).take_error();
        target = std::move(*joined);
    }
    platform::RevealOutcome outcome = platform::reveal_in_file_manager(target);
    switch (outcome.kind) {
        case platform::RevealOutcome::Kind::Shown:
            return {};
        case platform::RevealOutcome::Kind::NotStarted:
            return util::fail(std::string(REVEAL_NOT_STARTED) + outcome.error);
        // This case leaves the switch for the fixed message below; unlike NotStarted, it passes no
        // error text on.
        case platform::RevealOutcome::Kind::Failed:
            break;
    }
    return util::fail(std::string(REVEAL_REFUSED));
}

void choose_folder(const GtkThreadPoster& post_to_gtk_thread,
                   const std::optional<std::string>& initial_path,
                   std::function<void(std::optional<std::string>)> done) {
    std::optional<std::filesystem::path> start;
    // A start folder that is gone or is not a folder is dropped, and the dialog gets none. The
    // test runs on the caller's thread, before the work is posted.
    if (initial_path && is_folder(*initial_path)) start = std::filesystem::path(*initial_path);
    // The work may run after this function has returned, so the lambda owns what it needs and
    // holds no reference to the parameters. It is mutable so that the captures can be moved on
    // into the dialog call.
    post_to_gtk_thread([start = std::move(start), done = std::move(done)]() mutable {
        platform::show_folder_dialog(
            std::string(CHOOSE_FOLDER_TITLE), std::move(start),
            [done = std::move(done)](std::optional<std::filesystem::path> chosen) {
                if (!chosen) return done(std::nullopt);
                // The folder is handed on as display text, whereas choose_csv_file passes the real
                // path, which is still needed for writing.
                done(display_path(chosen->native()));
            });
    });
}

void choose_csv_file(const GtkThreadPoster& post_to_gtk_thread, std::string default_filename,
                     const std::optional<std::string>& title,
                     std::function<void(std::optional<std::filesystem::path>)> done) {
    // The options are complete before posting, with title copied into them, because the caller's
    // string may be gone when the dialog is shown.
    platform::SaveDialogOptions options;
    options.title = title ? *title : std::string(SAVE_CSV_TITLE);
    options.suggested_name = std::move(default_filename);
    options.filter_name = "CSV";
    options.filter_pattern = "*.csv";
    options.start_folder = platform::save_dialog_start_folder();
    post_to_gtk_thread([options = std::move(options), done = std::move(done)]() mutable {
        platform::show_save_dialog(std::move(options), std::move(done));
    });
}

util::Result<std::string> save_csv_file(const std::filesystem::path& chosen,
                                        std::string_view contents) {
    // The write uses the original path; only the answer is in display form, which may differ from
    // the bytes of the file name.
    util::Status written = write_csv_file(chosen, contents);
    if (!written) return std::move(written).take_error();
    return display_path(chosen.native());
}

util::Status write_csv_file(const std::filesystem::path& path, std::string_view contents) {
    // Beside the chosen file, so that the rename stays on one file system; hidden meanwhile, and
    // a fixed prefix, so that a chosen name of any length leaves room for it.
    constexpr std::string_view prefix = ".tolvane-export-";
    // Left empty unless an automation build finds the environment variable below.
    std::function<void()> before_rename;
#if TOLVANE_AUTOMATION
    // The end-to-end kill test stops an export here, its bytes written but not yet in place.
    if (std::getenv("TOLVANE_E2E_HOLD_CSV_WRITE") != nullptr) {
        before_rename = [] {
            std::fprintf(stderr, "csv write held before its rename\n");
            std::fflush(stderr);
            // pause returns after a handled signal, so it is repeated and only the end of the
            // process leaves this point. The message above is flushed first, so a watching test
            // can tell that the hold has been reached.
            for (;;) ::pause();
        };
    }
#endif
    if (auto replaced = util::replace_file(path, contents, prefix, before_rename); !replaced) {
        return util::fail("Could not save CSV to " + display_path(path.native()) + ": " +
                          replaced.error());
    }
    return {};
}

}  // namespace scanner
