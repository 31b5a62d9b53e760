// What one evaluation of a context may spend while a branch limit is set:
// loop turns up to the limit, told from the engine's other interrupt checks
// by the loop watch, and time up to a fixed budget. The time bound stops what
// runs away without a loop (a recursion that branches, calls by the million),
// which the turns never see. Without a limit nothing is counted or watched.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <js/TypeDecls.h>

namespace pelta::js::impl {

class ScriptBudget {
public:
  // Document scripts take microseconds to a few milliseconds, and even the
  // whole of a usual limit (100,000 turns) runs in well under a second with
  // the watch; two seconds is far beyond them and still short enough for the
  // voice thread that waits on the evaluation.
  static constexpr uint32_t kTimeBudgetMs = 2000;

  void SetLimit(unsigned limit) { m_limit = limit; }
  unsigned Limit() const { return m_limit; }

  // Engine thread only.

  // A binding call begins in `global`: with a limit, the global is watched.
  // false when it cannot be.
  bool BeginCall(JSContext* cx, JS::HandleObject global);
  // A script evaluation begins: no turn counted, its time starts now.
  void BeginEvaluation(JSContext* cx);
  // At one of the engine's interrupt checks: false once the evaluation has
  // spent its turns or its time.
  bool Check(JSContext* cx);
  // A turn the binding makes itself (one promise reaction): false past the
  // limit.
  bool Turn();
  // The running call was stopped by the limit or the time budget.
  bool Spent() const { return m_spent; }
  // Why, as the error handler gets it.
  std::string Message() const;
  // The context's global goes: no longer watched.
  void Close(JSContext* cx, JS::HandleObject global);

private:
  std::atomic<unsigned> m_limit{0};
  unsigned m_turns = 0;
  unsigned m_spentLimit = 0; // the limit in force when it stopped
  uint32_t m_startTick = 0;
  bool m_spent = false;
  bool m_watched = false;
};

} // namespace pelta::js::impl
