// The cancel flag is registered before start_scan returns, so a cancel_scan that follows at once
// is never lost; a worker removes only the flag it registered, so a second scan under the same id
// stays cancellable when the first one ends.
#include "lib/scan_commands.h"

#include <exception>
#include <memory>

#include "scanner/drives.h"
#include "scanner/scan.h"

namespace lib {
namespace {

std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

// Removes the scan's flag if it is still the one this scan registered; false when unavailable.
bool remove_flag(ScannerState& state, const std::string& scan_id, const CancelFlag& flag) {
    return state.cancel_flags.with([&](auto& flags) {
        auto found = flags.find(scan_id);
        if (found != flags.end() && found->second == flag) flags.erase(found);
    });
}

std::vector<std::string> listed_drive_paths() {
    std::vector<std::string> paths;
    for (const scanner::MountedDrive& drive : scanner::platform_mounted_drives()) {
        paths.push_back(drive.mount_path);
    }
    return paths;
}

}  // namespace

void emit_progress(framework::App& app, ProgressMap& progress_by_scan,
                   const scanner::ScanProgress& report) {
    // progress_by_scan: one copy in; the event goes out after the lock is released.
    progress_by_scan.with([&](auto& reports) { reports.insert_or_assign(report.scan_id, report); });
    try {
        std::string text;
        scanner::write_json(text, report);
        app.emit_json(SCAN_PROGRESS_EVENT, std::move(text));
    } catch (...) {
        // A report that cannot be sent is dropped; the walk goes on.
    }
}

void start_scan(framework::App& app, ScannerState& state, std::string scan_id, std::string path,
                ScanAnswer answer, MountedDrivePaths mounted_drive_paths) {
    if (!mounted_drive_paths) mounted_drive_paths = listed_drive_paths;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // cancel_flags: replaces a flag already registered under this id.
    if (!state.cancel_flags.with([&](auto& flags) { flags.insert_or_assign(scan_id, flag); })) {
        answer(util::fail(CANCELLATION_STATE_UNAVAILABLE));
        return;
    }
    auto answer_once = std::make_shared<ScanAnswer>(std::move(answer));
    auto work = [&app, &state, scan_id, path = std::move(path), flag, answer_once,
                 mounted_drive_paths = std::move(mounted_drive_paths),
                 progress = state.progress_by_scan]() mutable {
        std::optional<util::Result<scanner::ScanResult>> outcome;
        std::string failure;
        try {
            scanner::ScanEnvironment environment;
            environment.report = [&](const scanner::ScanProgress& report) {
                emit_progress(app, *progress, report);
            };
            environment.mounted_drive_paths = mounted_drive_paths;
            outcome.emplace(scanner::scan_folder(scan_id, path, *flag, environment));
        } catch (...) {
            failure = describe_current_exception();
        }
        bool removed = remove_flag(state, scan_id, flag);
        if (!outcome) {
            (*answer_once)(util::fail(SCANNER_WORKER_FAILED + failure));
        } else if (!removed) {
            (*answer_once)(util::fail(CANCELLATION_STATE_UNAVAILABLE));
        } else {
            (*answer_once)(std::move(*outcome));
        }
    };
    try {
        app.spawn_blocking(std::move(work));
    } catch (...) {
        std::string failure = describe_current_exception();
        remove_flag(state, scan_id, flag);
        (*answer_once)(util::fail(SCANNER_WORKER_FAILED + failure));
    }
}

util::Status cancel_scan(ScannerState& state, const std::string& scan_id) {
    // cancel_flags: look-up only; the flag itself is set without a lock of its own.
    bool available = state.cancel_flags.with([&](auto& flags) {
        auto found = flags.find(scan_id);
        if (found != flags.end()) found->second->store(true, std::memory_order_relaxed);
    });
    if (!available) return util::fail(CANCELLATION_STATE_UNAVAILABLE);
    return {};
}

void cancel_all_scans(ScannerState& state) {
    // cancel_flags: look-up only, as above.
    (void)state.cancel_flags.with([](auto& flags) {
        for (auto& [scan_id, flag] : flags) flag->store(true, std::memory_order_relaxed);
    });
}

util::Result<std::optional<scanner::ScanProgress>> get_scan_progress(ScannerState& state,
                                                                     const std::string& scan_id) {
    std::optional<scanner::ScanProgress> latest;
    // progress_by_scan: copy out the latest report.
    bool available = state.progress_by_scan->with([&](auto& reports) {
        auto found = reports.find(scan_id);
        if (found != reports.end()) latest = found->second;
    });
    if (!available) return util::fail(PROGRESS_STATE_UNAVAILABLE);
    return latest;
}

}  // namespace lib
