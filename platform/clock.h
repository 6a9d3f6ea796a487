#pragma once
// Time, pauses and chance behind small interfaces, so that waits and quotas can be
// tested fast. The process has one current instance of each; tests replace them.
#include <cstdint>
#include <memory>

#include "platform/datetime.h"

namespace plat {

class IClock {
public:
    virtual ~IClock() = default;
    virtual TDateTime Now() = 0;  // local time
};

class ISleeper {
public:
    virtual ~ISleeper() = default;
    virtual void Sleep(int64_t milliseconds) = 0;
};

class IRandom {
public:
    virtual ~IRandom() = default;
    // A number in [0, range); 0 when range <= 0.
    virtual int32_t Next(int32_t range) = 0;
    virtual uint32_t NextUInt32() = 0;
};

IClock& Clock();
ISleeper& Sleeper();
IRandom& Random();

// Replace the current instance; nullptr restores the system one.
void SetClock(std::shared_ptr<IClock> clock);
void SetSleeper(std::shared_ptr<ISleeper> sleeper);
void SetRandom(std::shared_ptr<IRandom> random);

// Shorthands for the current instances.
inline TDateTime Now() { return Clock().Now(); }
inline TDateTime Today() { return DateOf(Clock().Now()); }

// A clock that stands still until told to move, and a sleeper that advances it instead
// of waiting: what the tests use.
class ManualClock : public IClock {
public:
    explicit ManualClock(TDateTime start) : now_(start) {}
    TDateTime Now() override { return now_; }
    void Set(TDateTime t) { now_ = t; }
    void AdvanceMs(int64_t ms) { now_ = IncMilliSecond(now_, ms); }

private:
    TDateTime now_;
};

class ManualSleeper : public ISleeper {
public:
    explicit ManualSleeper(std::shared_ptr<ManualClock> clock = nullptr) : clock_(std::move(clock)) {}
    void Sleep(int64_t ms) override {
        total_ += ms;
        ++calls_;
        if (clock_) clock_->AdvanceMs(ms);
    }
    int64_t TotalMs() const { return total_; }
    int Calls() const { return calls_; }

private:
    std::shared_ptr<ManualClock> clock_;
    int64_t total_ = 0;
    int calls_ = 0;
};

}  // namespace plat
