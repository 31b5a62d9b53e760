// The accounting of a limited evaluation: turns from the loop watch, time
// from the process tick (a test clock replaces it).
#include "script_budget.h"

#include <js/Interrupt.h>

#include <sstream>

#include "loop_watch.h"
#include "runtime/tick.h"

namespace pelta::js::impl {

bool ScriptBudget::BeginCall(JSContext* cx, JS::HandleObject global) {
  m_spent = false;
  if (m_limit == 0 || m_watched)
    return true;
  LoopWatch* watch = LoopWatch::Of(cx);
  m_watched = watch && watch->Watch(cx, global);
  return m_watched;
}

void ScriptBudget::BeginEvaluation(JSContext* cx) {
  m_turns = 0;
  m_startTick = rt::Tick();
  if (LoopWatch* watch = LoopWatch::Of(cx))
    watch->Reset();
  // Every check comes back here while a limit is set; see Check.
  if (m_limit > 0)
    JS_RequestInterruptCallback(cx);
}

bool ScriptBudget::Check(JSContext* cx) {
  if (m_limit == 0)
    return true;
  // A check is known to be a loop turn only at the next one, so a runaway
  // loop stops one turn after the limit. The checks of returns are not
  // counted; they are what keeps the time in view.
  LoopWatch* watch = LoopWatch::Of(cx);
  if (watch && watch->LastWasTurn(cx) && !Turn())
    return false;
  if (rt::TickElapsed(m_startTick) >= kTimeBudgetMs) {
    m_spentLimit = m_limit;
    m_spent = true;
    return false;
  }
  return true;
}

bool ScriptBudget::Turn() {
  const unsigned limit = m_limit;
  if (limit == 0 || ++m_turns <= limit)
    return true;
  m_spentLimit = limit;
  m_spent = true;
  return false;
}

std::string ScriptBudget::Message() const {
  std::ostringstream message;
  message << "Max branches(" << m_spentLimit << ") exceed, maybe an infinite loop occured";
  return message.str();
}

void ScriptBudget::Close(JSContext* cx, JS::HandleObject global) {
  if (!m_watched)
    return;
  m_watched = false;
  if (LoopWatch* watch = LoopWatch::Of(cx))
    watch->Unwatch(cx, global);
}

} // namespace pelta::js::impl
