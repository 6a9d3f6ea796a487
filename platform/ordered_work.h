#pragma once
// Work spread over several threads whose results are taken back in the order it was given:
// for a loop whose items are read one by one on the caller's thread (a database, a log) while
// the costly part of each (compression, parsing) runs beside it.
//
// At most `window` items are in flight: Submit waits for the oldest to be taken first, so the
// memory held stays bounded whatever the number of items. A task's exception is raised by the
// Take that gives its result. Destroying the object (as a caller does when a Take raises)
// drops the items not yet started, which never run and whose tasks are destroyed at once, and
// waits for those running.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace plat {

// The threads worth starting for CPU-bound work on this machine: every core, at least one.
inline std::size_t WorkerThreads() { return std::max<std::size_t>(1, std::thread::hardware_concurrency()); }

template <typename R>
class OrderedWork {
public:
    explicit OrderedWork(std::size_t threads = WorkerThreads(), std::size_t window = 0)
        : window_(window ? window : 4 * std::max<std::size_t>(1, threads)) {
        for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) threads_.emplace_back([this] { Run(); });
    }
    ~OrderedWork() {
        std::deque<std::shared_ptr<Item>> dropped, untaken;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            dropped.swap(queue_);
            untaken.swap(order_);
        }
        ready_.notify_all();
        // the tasks no thread started go now, with what they hold, before the wait for the
        // running ones (which keep their own items)
        dropped.clear();
        untaken.clear();
        for (std::thread& t : threads_) t.join();
    }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Hands the task to the threads. With `window` items already in flight, first waits for the
    // oldest and gives it to `take` (which runs on this thread).
    template <typename Take>
    void Submit(std::function<R()> task, Take&& take) {
        while (Pending() >= window_) take(TakeOldest());
        auto item = std::make_shared<Item>();
        item->task = std::move(task);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            order_.push_back(item);
            queue_.push_back(item);
        }
        ready_.notify_one();
    }

    // Items given and not yet taken.
    std::size_t Pending() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_.size();
    }

    // Waits for the oldest item and gives its result, or raises its exception. Only with Pending.
    R TakeOldest() {
        std::shared_ptr<Item> item;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            item = order_.front();
            done_.wait(lock, [&] { return item->done; });
            order_.pop_front();
        }
        if (item->error) std::rethrow_exception(item->error);
        return std::move(*item->result);
    }

private:
    struct Item {
        std::function<R()> task;
        std::optional<R> result;
        std::exception_ptr error;
        bool done = false;
    };

    void Run() {
        while (true) {
            std::shared_ptr<Item> item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            std::optional<R> result;
            std::exception_ptr error;
            try {
                result.emplace(item->task());
            } catch (...) {
                error = std::current_exception();
            }
            item->task = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                item->result = std::move(result);
                item->error = error;
                item->done = true;
            }
            done_.notify_all();
        }
    }

    const std::size_t window_;
    mutable std::mutex mutex_;
    std::condition_variable ready_, done_;
    std::deque<std::shared_ptr<Item>> order_;  // every item not yet taken, oldest first
    std::deque<std::shared_ptr<Item>> queue_;  // the items no thread has started
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace plat
