// Waiting in window tests: the GUI thread keeps handling events (paints,
// simulated input, timers) while a test waits for what they should cause.
#pragma once

#include <functional>

namespace uitest {

// Handles events until cond holds; false when limitMs passed first.
bool PumpUntil(const std::function<bool()>& cond, int limitMs = 20000);
// Handles events for ms milliseconds.
void Pump(int ms);

} // namespace uitest
