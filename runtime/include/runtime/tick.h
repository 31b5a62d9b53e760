// Time sources: the monotonic 32-bit millisecond tick every deadline reads,
// and wall time in seconds since 1970. Both can be replaced by a test clock
// that a test advances by hand, so long time-outs are tested in milliseconds.
#pragma once

#include <cstdint>
#include <ctime>

namespace rt {

// Milliseconds since an arbitrary start; wraps after 49.7 days.
uint32_t Tick();

// Milliseconds from `since` to now, correct across the wrap.
inline uint32_t TickElapsed(uint32_t since) { return Tick() - since; }

// Seconds since 1970.
std::time_t WallTime();

// True while a TestClock is installed.
bool IsTestClock();

// Sleeps `ms` on the current clock: real time, or until a test clock has
// been advanced that far.
void SleepMs(uint32_t ms);

// While alive, Tick() and WallTime() read this clock instead of the system's.
// One at a time per process.
class TestClock {
public:
  explicit TestClock(uint32_t startTick = 1000, std::time_t startWall = 1700000000);
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  void Advance(uint32_t ms);
  void SetTick(uint32_t tick);
  uint32_t Now() const;
};

} // namespace rt
