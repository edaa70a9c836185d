// A pool for blocking work that grows as tasks wait, so a long scan never starves a quick
// catalogue read; idle threads leave after a while.
#pragma once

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
    explicit BlockingPool(std::size_t max_threads = 64);
    ~BlockingPool();  // waits for the running tasks
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    void spawn(std::function<void()> task);

  private:
    void worker();

    std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> queue_;
    std::size_t max_threads_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace framework
