// The scan commands: start_scan runs the walk on the blocking pool and answers its ScanResult,
// cancel_scan sets a running scan's flag, get_scan_progress answers the latest report. Every
// report is stored in ScannerState before it is sent as "scan-progress".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "lib/scanner_state.h"
#include "scanner/scan_records.h"
#include "util/result.h"

namespace lib {

inline constexpr const char* SCAN_PROGRESS_EVENT = "scan-progress";
inline constexpr const char* SCANNER_WORKER_FAILED = "Scanner worker failed: ";

using ScanAnswer = std::function<void(util::Result<scanner::ScanResult>)>;
using MountedDrivePaths = std::function<std::vector<std::string>()>;

// Registers the scan's cancel flag before it returns, then walks on the blocking pool; `answer`
// is called exactly once, from the pool thread (or at once when the scan cannot start).
// `mounted_drive_paths` gives the mount paths of the listed drives for the root-totals rule;
// empty means those of platform_mounted_drives.
void start_scan(framework::App& app, ScannerState& state, std::string scan_id, std::string path,
                ScanAnswer answer, MountedDrivePaths mounted_drive_paths = nullptr);

util::Status cancel_scan(ScannerState& state, const std::string& scan_id);
// Sets the flag of every running scan: the application's ending.
void cancel_all_scans(ScannerState& state);

util::Result<std::optional<scanner::ScanProgress>> get_scan_progress(ScannerState& state,
                                                                     const std::string& scan_id);

// Stores the report as the scan's latest, then sends it to every web view; never fails.
void emit_progress(framework::App& app, ProgressMap& progress_by_scan,
                   const scanner::ScanProgress& report);

}  // namespace lib
