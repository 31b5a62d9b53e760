// The windows a keypad tells its keys to: in the order they registered, each
// once, and only while it exists.
#pragma once

#include <vector>

#include <wx/event.h>
#include <wx/weakref.h>

namespace keypad {

class DigitListeners {
public:
  // false when it is listed already (or null).
  bool Add(wxEvtHandler* listener);
  // The listeners that still exist, in registration order.
  std::vector<wxEvtHandler*> Live() const;
  // Queues the key to every live listener; how many were told.
  int Post(wchar_t key) const;

private:
  std::vector<wxWeakRef<wxEvtHandler>> m_listeners;
};

} // namespace keypad
