// The stop flags of catalogue queries by request id. A cancel reaches the query of its id that
// is running, or that starts within QUERY_CANCEL_WINDOW after it (a cancel may overtake the
// query it stops); after that it is forgotten, so cancels of ids that never ran, or already
// finished, hold nothing for long.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/scanner_state.h"

namespace lib {

inline constexpr std::size_t MAX_QUERY_REQUEST_ID_BYTES = 200;
inline constexpr std::chrono::seconds QUERY_CANCEL_WINDOW{10};

class QueryCancels {
  public:
    using Clock = std::chrono::steady_clock;

    // The flag the query of `id` polls; already set when a cancel of the id came within the
    // window.
    CancelFlag start(const std::string& id, Clock::time_point now);
    // The query that `start` gave `flag` has ended.
    void finish(const std::string& id, const CancelFlag& flag);
    // Sets the flag of the running query of `id`, or keeps the cancel for one that starts soon.
    void cancel(const std::string& id, Clock::time_point now);
    // Ids with a running query or a cancel still in its window.
    std::size_t remembered(Clock::time_point now);

  private:
    struct Entry {
        CancelFlag flag;
        int running = 0;
        Clock::time_point cancelled_at{};
    };
    void forget_expired(Clock::time_point now);

    std::mutex mutex_;  // guards entries_
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace lib
