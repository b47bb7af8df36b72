#pragma once
// The daemon's notion of time: wall-clock milliseconds since 1970 UTC. Background
// work (initialisation, rebuild, consistency check) progresses by the difference
// between two readings, so tests hand in a clock they advance by hand.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zqdaemon {

// A source of the current time in milliseconds since 1970-01-01 00:00:00 UTC.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t now_ms() const = 0;
};

// The system clock.
class SystemClock : public Clock {
public:
    int64_t now_ms() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

// A clock that only moves when told to; for tests.
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t start_ms) : m_now(start_ms) {}
    int64_t now_ms() const override { return m_now.load(); }
    void advance_ms(int64_t ms) { m_now += ms; }

private:
    std::atomic<int64_t> m_now;
};

}  // namespace zqdaemon
