#include <gtest/gtest.h>

#include "platform/clock.h"

using namespace plat;

TEST(Clock, ReplaceableClockSleeperAndRandom) {
    auto clock = std::make_shared<ManualClock>(EncodeDateTime(2024, 3, 5, 23, 59, 59, 500));
    auto sleeper = std::make_shared<ManualSleeper>(clock);
    SetClock(clock);
    SetSleeper(sleeper);
    EXPECT_EQ(Now(), EncodeDateTime(2024, 3, 5, 23, 59, 59, 500));
    EXPECT_EQ(Today(), EncodeDate(2024, 3, 5));
    Sleeper().Sleep(1000);
    Sleeper().Sleep(500);
    EXPECT_EQ(sleeper->TotalMs(), 1500);
    EXPECT_EQ(sleeper->Calls(), 2);
    EXPECT_EQ(Today(), EncodeDate(2024, 3, 6));
    SetClock(nullptr);
    SetSleeper(nullptr);
    // the system clock again
    EXPECT_GT(Now(), EncodeDate(2024, 1, 1));
    for (int i = 0; i < 100; ++i) {
        const int32_t v = Random().Next(10);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 10);
    }
    EXPECT_EQ(Random().Next(0), 0);
}
