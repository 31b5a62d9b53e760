// Event handling while a window test waits.
#include "uitest/ui_wait.h"

#include <chrono>

#include <wx/app.h>
#include <wx/utils.h>

namespace uitest {

namespace {
// The sleep after each round of events keeps a wait from spinning the CPU.
constexpr int kSliceMs = 5;
} // namespace

// The condition is checked before the deadline, so a condition that already holds returns true
// even with a zero limit. Each Yield handles only the events pending at that moment.
bool PumpUntil(const std::function<bool()>& cond, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    wxTheApp->Yield(true);
    wxMilliSleep(kSliceMs);
  }
  return true;
}

void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The time itself is the condition. The extra 1000 ms keeps the limit from firing before the
  // condition does.
  PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000);
}

} // namespace uitest
