// Each change starts its own notifier thread, owned by the watcher so that destruction can wake
// and join them; finished ones are joined when the next change starts. A thread the system
// refuses is dropped: the monitor's own thread goes on.
#include "scanner/watcher.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/mount_monitor.h"
#include "platform/volumes.h"

namespace scanner {
namespace {

class VolumesWatcher final : public MountWatcher {
  public:
    VolumesWatcher(EventEmitter emit, MountWatcherOptions options)
        : emit_(std::move(emit)), options_(std::move(options)) {}

    ~VolumesWatcher() override {
        monitor_.reset();  // no new changes after this
        {
            std::lock_guard lock(mutex_);  // guards stopping_ and notifiers_
            stopping_ = true;
        }
        wake_.notify_all();
        for (Notifier& notifier : notifiers_) notifier.thread.join();
    }

    void watch(std::unique_ptr<platform::MountMonitor> monitor) { monitor_ = std::move(monitor); }

    void announce_change() override {
        std::lock_guard lock(mutex_);  // guards stopping_ and notifiers_
        if (stopping_) return;
        for (auto it = notifiers_.begin(); it != notifiers_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = notifiers_.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            notifiers_.push_back({std::thread([this, done] {
                                      notify();
                                      done->store(true);
                                  }),
                                  done});
        } catch (const std::system_error&) {
        }
    }

  private:
    struct Notifier {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Waits `delay`; false when the watcher is being destroyed.
    bool wait(std::chrono::nanoseconds delay) {
        if (delay > std::chrono::nanoseconds::zero()) {
            if (options_.sleep) {
                options_.sleep(delay);
            } else {
                std::unique_lock lock(mutex_);  // guards stopping_
                wake_.wait_for(lock, delay, [this] { return stopping_; });
            }
        }
        std::lock_guard lock(mutex_);  // guards stopping_
        return !stopping_;
    }

    void notify() {
        for (std::chrono::nanoseconds delay : MOUNT_REFRESH_DELAYS) {
            if (!wait(delay)) return;
            try {
                emit_(MOUNTED_DRIVES_CHANGED, nullptr);
            } catch (...) {
                // A failed broadcast is ignored; the next one still goes out.
            }
        }
    }

    EventEmitter emit_;
    MountWatcherOptions options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::list<Notifier> notifiers_;
    std::unique_ptr<platform::MountMonitor> monitor_;
};

}  // namespace

std::unique_ptr<MountWatcher> start_mount_watcher(EventEmitter emit, MountWatcherOptions options) {
    auto watcher = std::make_unique<VolumesWatcher>(std::move(emit), std::move(options));
    VolumesWatcher* target = watcher.get();
    std::unique_ptr<platform::MountMonitor> monitor = platform::start_mount_monitor(
        platform::volumes_root(), [target] { target->announce_change(); });
    if (!monitor) return nullptr;
    watcher->watch(std::move(monitor));
    return watcher;
}

}  // namespace scanner
