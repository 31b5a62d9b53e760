// The test side of the simulated handset: what the handset is (model, key
// query answer, whether registrations are taken), the user's actions on it
// (keys, hook, speaker, the model event), and a log of every control call
// and what the display shows. Any thread may call these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "handsetsim/yl_device.h"

namespace handsetsim {

// Code the library writes the model into, and the two key-query codes.
inline constexpr int kCodeReadModel = 8193;
inline constexpr int kCodeKeyQueryA = 8217;
inline constexpr int kCodeKeyQueryB = 8223;

// One control call as the library received it. Calls that carry a text
// (display and call-mode codes) keep it in `text`; `argument1` is then 0.
struct Call {
  int code = 0;
  intptr_t argument1 = 0;
  intptr_t argument2 = 0;
  std::string text;
  bool operator==(const Call&) const = default;
};

// Back to a fresh handset: model 0, answer 0, registrations taken, no
// callback, empty log and display. Waits out queued events first.
HANDSETSIM_API void Reset();

HANDSETSIM_API void SetModel(uint32_t model);
// The 16-bit value the key queries write.
HANDSETSIM_API void SetKeyQueryAnswer(uint16_t answer);
// While set, registrations are answered 0 and change nothing.
HANDSETSIM_API void RefuseRegistrations(bool refuse);
HANDSETSIM_API bool HasCallback();

// The user's actions, queued and delivered in order on the library's thread.
HANDSETSIM_API void PressKey(int key);
HANDSETSIM_API void Hook(bool lifted);
HANDSETSIM_API void Speaker(int value);
HANDSETSIM_API void ModelEvent();
// Returns once every queued event has been delivered (or dropped for want of
// a callback) and no callback runs.
HANDSETSIM_API void WaitIdle();

HANDSETSIM_API std::vector<Call> Calls();
HANDSETSIM_API std::vector<int> Codes();
HANDSETSIM_API void ClearLog();
// The text shown: the last text sent, emptied by the idle code 4097.
HANDSETSIM_API std::string Display();

} // namespace handsetsim
