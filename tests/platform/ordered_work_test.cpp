#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ordered_work.h"

using plat::OrderedWork;

namespace {

// Work of very different lengths, so that later items finish before earlier ones.
std::string Work(int i) {
    std::string s;
    for (int k = 0; k < (i % 7) * 20000; ++k) s += static_cast<char>('a' + k % 26);
    return std::to_string(i) + ":" + std::to_string(s.size());
}

}  // namespace

// Results come back in the order the work was given, never more than the window in flight,
// whatever order the threads finish in.
TEST(OrderedWork, ResultsComeBackInOrderWithABoundedWindow) {
    for (std::size_t threads : {1u, 3u, 8u}) {
        OrderedWork<std::string> work(threads, 5);
        std::vector<std::string> taken;
        std::size_t mostPending = 0;
        auto take = [&](std::string r) { taken.push_back(std::move(r)); };
        for (int i = 0; i < 200; ++i) {
            work.Submit([i] { return Work(i); }, take);
            mostPending = std::max(mostPending, work.Pending());
        }
        while (work.Pending() > 0) take(work.TakeOldest());
        ASSERT_EQ(taken.size(), 200u);
        for (int i = 0; i < 200; ++i) EXPECT_EQ(taken[i], Work(i)) << threads;
        EXPECT_LE(mostPending, 5u);
    }
}

namespace {

// A gate the held-back tasks wait at. It opens when the work drops a task that no thread
// started; a wait that outlasts `patience` gives up (false) and opens it for the others, so that
// work which never drops anything fails the test instead of hanging it.
class Gate {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    bool Wait(std::chrono::seconds patience) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (opened_.wait_for(lock, patience, [&] { return open_; })) return true;
        open_ = true;
        opened_.notify_all();
        return false;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Rides in a task, shared by its copies: when the last copy goes without the task having run,
// the work dropped it.
struct Dropped {
    Gate& gate;
    std::atomic<int>& count;
    std::atomic<bool> ran{false};
    Dropped(Gate& g, std::atomic<int>& c) : gate(g), count(c) {}
    ~Dropped() {
        if (ran) return;
        ++count;
        gate.Open();
    }
};

}  // namespace

// A task's error is raised when its turn comes, after the results before it; the object can
// then be dropped with work in flight: the tasks no thread started never run. The tasks after
// the failing one are held back until something is dropped, so that every thread is busy with
// one of them when the error is raised and the rest are still waiting, unstarted.
TEST(OrderedWork, AnErrorComesAtItsTurnAndWhatHadNotStartedNeverRuns) {
    constexpr std::size_t kThreads = 4;
    constexpr int kItems = 40, kFailing = 10;
    Gate gate;
    std::atomic<int> dropped{0};
    std::atomic<bool> heldTooLong{false};
    std::mutex ranMutex;
    std::vector<int> ran;
    std::vector<int> taken;
    {
        OrderedWork<int> work(kThreads, 64);
        auto take = [&](int r) { taken.push_back(r); };
        for (int i = 0; i < kItems; ++i) {
            auto drop = std::make_shared<Dropped>(gate, dropped);
            work.Submit(
                [i, drop, &gate, &heldTooLong, &ranMutex, &ran] {
                    drop->ran = true;
                    {
                        std::lock_guard<std::mutex> lock(ranMutex);
                        ran.push_back(i);
                    }
                    if (i == kFailing) throw std::runtime_error("falhou 10");
                    if (i > kFailing && !gate.Wait(std::chrono::seconds(20))) heldTooLong = true;
                    return i;
                },
                take);
        }
        for (int i = 0; i < kFailing; ++i) take(work.TakeOldest());
        try {
            work.TakeOldest();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "falhou 10");
        }
    }
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(heldTooLong) << "nothing was dropped while the held-back tasks waited";
    std::sort(ran.begin(), ran.end());
    // the items up to the failing one, and after it at most one per thread: those the threads
    // had started when the object went
    ASSERT_GE(ran.size(), static_cast<std::size_t>(kFailing + 1));
    for (int i = 0; i <= kFailing; ++i) EXPECT_EQ(ran[i], i);
    EXPECT_LE(ran.size(), kFailing + 1 + kThreads);
    EXPECT_EQ(static_cast<int>(ran.size()) + dropped.load(), kItems);  // each ran or was dropped, never both
}
