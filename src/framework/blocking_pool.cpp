#include "framework/blocking_pool.h"

#include <chrono>
#include <exception>
#include <iostream>

#include "util/freed_memory.h"

namespace framework {

namespace {

void start_detached(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, ThreadStarter start_thread)
    : start_thread_(start_thread ? std::move(start_thread) : start_detached),
      max_threads_(max_threads) {}

BlockingPool::~BlockingPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    done_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    // Every waiting task needs a thread of its own, or a long task would hold up the next.
    if (queue_.size() <= idle_ || threads_ >= max_threads_) {
        wake_.notify_one();
        return;
    }
    ++threads_;
    try {
        start_thread_([this] { worker(); });
    } catch (...) {
        --threads_;
        if (threads_ > 0) {
            wake_.notify_one();
            return;
        }
        // No thread would ever run it. It is destroyed outside the lock, since dropping a
        // command's task answers its caller.
        std::function<void()> refused = std::move(queue_.back());
        queue_.pop_back();
        lock.unlock();
        throw;
    }
}

bool BlockingPool::wait_idle_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return idle_wake_.wait_until(lock, deadline,
                                 [this] { return running_ == 0 && queue_.empty(); });
}

void BlockingPool::worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) break;
            ++idle_;
            bool woke = wake_.wait_for(lock, std::chrono::seconds(10),
                                       [this] { return !queue_.empty() || stopping_; });
            --idle_;
            if (!woke) break;
            continue;
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        try {
            task();
        } catch (const std::exception& error) {
            std::cerr << "blocking task failed: " << error.what() << "\n";
        } catch (...) {
            std::cerr << "blocking task failed\n";
        }
        // Gone before the count drops: destroying a task may answer its caller.
        task = nullptr;
        util::after_work(started);
        lock.lock();
        --running_;
        if (running_ == 0 && queue_.empty()) idle_wake_.notify_all();
    }
    --threads_;
    done_.notify_all();
}

}  // namespace framework
