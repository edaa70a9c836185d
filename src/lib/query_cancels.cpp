/*
 * Keeps one shared flag per request id, so a cancel and a query meet on the same atomic whichever
 * comes first. Starting and cancelling both create a missing entry, and the last finish removes
 * it. Expired entries are swept during later calls, under the same mutex, not by a timer.
 */
#include "lib/query_cancels.h"

#include <atomic>
#include <memory>

namespace lib {

void QueryCancels::forget_expired(Clock::time_point now) {
    // Needs mutex_ held. A cancel at second 5 with nothing running is dropped from second 15 on; a
    // running query keeps its entry however old the cancel.
    std::erase_if(entries_, [now](const auto& item) {
        return item.second.running == 0 && now - item.second.cancelled_at >= QUERY_CANCEL_WINDOW;
    });
}

CancelFlag QueryCancels::start(const std::string& id, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    forget_expired(now);
    Entry& entry = entries_[id];
    if (!entry.flag) entry.flag = std::make_shared<std::atomic<bool>>(false);
    ++entry.running;
    return entry.flag;
}

void QueryCancels::finish(const std::string& id, const CancelFlag& flag) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end() || found->second.flag != flag) return;
    // The last finish also discards a cancel still in its window, so the id's next query starts
    // with an unset flag.
    if (--found->second.running <= 0) entries_.erase(found);
}

void QueryCancels::cancel(const std::string& id, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    forget_expired(now);
    Entry& entry = entries_[id];
    if (!entry.flag) entry.flag = std::make_shared<std::atomic<bool>>(false);
    entry.flag->store(true, std::memory_order_relaxed);
    entry.cancelled_at = now;
}

std::size_t QueryCancels::remembered(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    forget_expired(now);
    return entries_.size();
}

}  // namespace lib
