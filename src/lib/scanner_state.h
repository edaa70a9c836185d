// The state shared by the scan commands, the scan workers and start-up: the cancel flag of each
// running scan, the volumes watcher, and the latest progress report of each scan. Each field has
// its own lock and no operation holds two. A lock whose holder threw stays unavailable for good,
// and its users answer their "... is unavailable." message instead of touching the data.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "scanner/scan_records.h"
#include "thumbnails/user_active.h"

namespace lib {

inline constexpr const char* CANCELLATION_STATE_UNAVAILABLE =
    "Scanner cancellation state is unavailable.";
inline constexpr const char* PROGRESS_STATE_UNAVAILABLE = "Scanner progress state is unavailable.";

// A value behind its own mutex. `with` runs work on it under the lock and answers false when the
// value is unavailable: an earlier work threw while holding it, or this one throws now.
template <class T>
class Guarded {
  public:
    template <class Work>
    bool with(Work&& work) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (broken_) return false;
        try {
            std::forward<Work>(work)(value_);
            return true;
        } catch (...) {
            broken_ = true;
            return false;
        }
    }

  private:
    std::mutex mutex_;
    bool broken_ = false;
    T value_{};
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
using ProgressMap = Guarded<std::unordered_map<std::string, scanner::ScanProgress>>;

struct ScannerState {
    // Scan id to the cancel flag of its running scan.
    Guarded<std::unordered_map<std::string, CancelFlag>> cancel_flags;
    // The volumes watcher, held only so that it keeps running; any type.
    Guarded<std::shared_ptr<void>> mount_watcher;
    // Scan id to its latest report; shared with the scan workers.
    std::shared_ptr<ProgressMap> progress_by_scan = std::make_shared<ProgressMap>();
};

using thumbnails::THUMBNAIL_USER_ACTIVE;

void set_thumbnail_user_active(bool is_active);

}  // namespace lib
