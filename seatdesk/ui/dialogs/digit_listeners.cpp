// The keypad's listeners.
#include "dialogs/digit_listeners.h"

#include <algorithm>

#include "common/window_events.h"

namespace keypad {

bool DigitListeners::Add(wxEvtHandler* listener) {
  if (!listener)
    return false;
  // Gone listeners make room, so the list never grows past the live ones.
  std::erase_if(m_listeners, [](const wxWeakRef<wxEvtHandler>& l) { return !l; });
  // Compared by raw pointer after the gone entries were erased, so a duplicate is judged only
  // among live listeners.
  const bool listed = std::any_of(m_listeners.begin(), m_listeners.end(),
                                  [listener](const wxWeakRef<wxEvtHandler>& l) { return l.get() == listener; });
  if (listed)
    return false;
  m_listeners.emplace_back(listener);
  return true;
}

std::vector<wxEvtHandler*> DigitListeners::Live() const {
  std::vector<wxEvtHandler*> live;
  for (const auto& l : m_listeners)
    if (l)
      live.push_back(l.get());
  return live;
}

int DigitListeners::Post(wchar_t key) const {
  // The live list is taken once, so the count returned is exactly the number of events queued.
  const auto live = Live();
  for (wxEvtHandler* listener : live)
    ui::PostWindowEvent(listener, ui::wxEVT_DIALPAD_DIGIT, 0, long(key));
  return int(live.size());
}

} // namespace keypad
