// The updater's HTTP client: one SoupSession made, used and dropped on the calling thread
// (libsoup ties a session to its thread), redirects followed by hand so that every hop is held
// to the address rule, and a watchdog that cancels work past its time.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "util/result.h"

typedef struct _SoupSession SoupSession;

namespace framework::updater {

// Cancels `cancellable` once `span` has passed; with `idle`, `span` counts from the last feed.
class Watchdog {
  public:
    Watchdog(GCancellable* cancellable, std::chrono::milliseconds span, bool idle);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void feed();
    bool fired() const { return fired_.load(); }

  private:
    GCancellable* cancellable_;
    const std::chrono::milliseconds span_;
    const bool idle_;
    std::mutex mutex_;  // guards deadline_ and stop_
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point deadline_;
    bool stop_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

class HttpSession {
  public:
    explicit HttpSession(bool loopback_http);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // GET `url`; `start` gets the content length (when given) before any body byte and may
    // refuse, `data` gets each read. The failure is the reason alone.
    util::Status get(const std::string& url, GCancellable* cancellable,
                     const std::function<util::Status(std::optional<std::uint64_t>)>& start,
                     const std::function<util::Status(const char*, std::size_t)>& data);

    // The body as text, refused past `limit` bytes.
    util::Result<std::string> get_text(const std::string& url, std::size_t limit,
                                       GCancellable* cancellable);

  private:
    GMainContext* context_;
    SoupSession* session_;
    bool loopback_http_;
};

}  // namespace framework::updater
