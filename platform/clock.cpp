/*
 * Process-wide clock, sleeper and random source behind interfaces, defaulting to the system
 * implementations, so tests can swap any of them with SetClock, SetSleeper or SetRandom. All three
 * live in one function-local static created on first use.
 */
#include "platform/clock.h"

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace plat {

namespace {

class SystemClock : public IClock {
public:
    TDateTime Now() override {
        const auto now = std::chrono::system_clock::now();
        const int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        // Milliseconds since the Unix epoch in UTC, converted to TDateTime and then to local time.
        return UTCToLocal(UnixMsToDateTime(ms));
    }
};

class SystemSleeper : public ISleeper {
public:
    void Sleep(int64_t ms) override {
        // Zero or negative durations return at once.
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

class SystemRandom : public IRandom {
public:
    // Seeded once at start from the system's entropy: 256 bits of it, not one 32-bit
    // word, since the new GUIDs come from here and two processes seeded alike would
    // hand out the same ones.
    SystemRandom() {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        engine_.seed(seed);
    }
    int32_t Next(int32_t range) override {
        // Returns 0..range-1; a range of 0 or less gives 0.
        if (range <= 0) return 0;
        // The lock serializes access to the single shared engine between threads.
        std::lock_guard<std::mutex> lock(mutex_);
        return std::uniform_int_distribution<int32_t>(0, range - 1)(engine_);
    }
    uint32_t NextUInt32() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<uint32_t>(engine_());
    }

private:
    std::mutex mutex_;
    std::mt19937 engine_;
};

struct Current {
    std::shared_ptr<IClock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<ISleeper> sleeper = std::make_shared<SystemSleeper>();
    std::shared_ptr<IRandom> random = std::make_shared<SystemRandom>();
};

Current& current() {
    static Current c;
    return c;
}

}  // namespace

IClock& Clock() { return *current().clock; }
ISleeper& Sleeper() { return *current().sleeper; }
IRandom& Random() { return *current().random; }

void SetClock(std::shared_ptr<IClock> clock) {
    // Null restores the system default, so the accessors above always have an object to
    // dereference.
    current().clock = clock ? std::move(clock) : std::make_shared<SystemClock>();
}
void SetSleeper(std::shared_ptr<ISleeper> sleeper) {
    current().sleeper = sleeper ? std::move(sleeper) : std::make_shared<SystemSleeper>();
}
void SetRandom(std::shared_ptr<IRandom> random) {
    current().random = random ? std::move(random) : std::make_shared<SystemRandom>();
}

}  // namespace plat
