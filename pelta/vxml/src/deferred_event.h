// The deferred event of dialogs and form items: an event that left the work
// of a step is kept and handled, at the executor's own level, at the start of
// its next step, and that step does nothing else.
#pragma once

#include <utility>

#include "exec_elem.h"
#include "exec_transfer.h"

namespace pelta::vxml::impl {

class DeferredEvent {
public:
  bool Empty() const { return m_event.name.empty(); }
  // Replaces what was kept.
  void Store(Event event) { m_event = std::move(event); }
  // Empties it, then handles the copy at `owner`'s level; transfers and the
  // events the handling lets out leave.
  void Handle(ExecElem& owner) {
    Event event = std::move(m_event);
    m_event = Event{};
    owner.HandleEvent(event);
  }
  Event Take() {
    Event event = std::move(m_event);
    m_event = Event{};
    return event;
  }

private:
  Event m_event;
};

} // namespace pelta::vxml::impl
