#include <gtest/gtest.h>

#include <atomic>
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

// A task's error is raised when its turn comes, after the results before it; the object can
// then be dropped with work still in flight.
TEST(OrderedWork, AnErrorComesAtItsTurn) {
    std::atomic<int> ran{0};
    std::vector<int> taken;
    {
        OrderedWork<int> work(4, 64);
        auto take = [&](int r) { taken.push_back(r); };
        for (int i = 0; i < 40; ++i)
            work.Submit(
                [i, &ran] {
                    ++ran;
                    if (i == 10) throw std::runtime_error("falhou 10");
                    return i;
                },
                take);
        for (int i = 0; i < 10; ++i) take(work.TakeOldest());
        try {
            work.TakeOldest();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "falhou 10");
        }
    }
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_LE(ran.load(), 40);
}
