// A pool for blocking work that grows as tasks wait, so a long scan never starves a quick
// catalogue read; idle threads leave after a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace framework {

class BlockingPool {
  public:
    // Starts `body` on a thread of its own, or throws (std::system_error when the system has
    // no thread to give).
    using ThreadStarter = std::function<void(std::function<void()> body)>;

    explicit BlockingPool(std::size_t max_threads = 64, ThreadStarter start_thread = {});
    ~BlockingPool();  // waits for the running tasks
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // The task will run, or this throws and it never will. A thread that cannot be started
    // leaves the task to a running thread when there is one.
    void spawn(std::function<void()> task);

    // Waits until no task runs or waits, or until `deadline`; true when none does.
    bool wait_idle_until(std::chrono::steady_clock::time_point deadline);

  private:
    void worker();

    const ThreadStarter start_thread_;
    std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::condition_variable done_;
    std::condition_variable idle_wake_;
    std::deque<std::function<void()>> queue_;
    std::size_t max_threads_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
};

}  // namespace framework
