// The replaceable clocks. Timed waits elsewhere poll the test clock in short
// real-time steps, so advancing it releases them promptly.
#include "runtime/tick.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace rt {
namespace {
// While true, Tick, WallTime and SleepMs use the test values below instead of the real clocks.
std::atomic<bool> g_testActive{false};
std::atomic<uint32_t> g_testTick{0};
std::atomic<std::time_t> g_testWall{0};
std::atomic<uint32_t> g_testWallBaseTick{0};
} // namespace

uint32_t Tick() {
  if (g_testActive.load())
    return g_testTick.load();
  using namespace std::chrono;
  // Steady-clock milliseconds cut to 32 bits, so the value wraps; an unsigned difference still
  // works, e.g. start 4294967290 and now 6 give 12.
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::time_t WallTime() {
  if (g_testActive.load())
    return g_testWall.load() + std::time_t((g_testTick.load() - g_testWallBaseTick.load()) / 1000);
  return std::time(nullptr);
}

bool IsTestClock() { return g_testActive.load(); }

void SleepMs(uint32_t ms) {
  if (!g_testActive.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  uint32_t start = Tick();
  // Also stops if the test clock goes away, so a sleeper does not wait on ticks that no longer
  // advance.
  while (g_testActive.load() && Tick() - start < ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestClock::TestClock(uint32_t startTick, std::time_t startWall) {
  g_testTick = startTick;
  g_testWallBaseTick = startTick;
  g_testWall = startWall;
  g_testActive = true;
}

TestClock::~TestClock() { g_testActive = false; }

void TestClock::Advance(uint32_t ms) { g_testTick.fetch_add(ms); }
void TestClock::SetTick(uint32_t tick) { g_testTick = tick; }
uint32_t TestClock::Now() const { return g_testTick.load(); }

} // namespace rt
