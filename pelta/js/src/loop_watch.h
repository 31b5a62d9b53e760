// Tells the engine's interrupt checks that are loop turns from the others.
// The engine checks at every backward jump, but also at every return of a
// script (and in some builtins), and its callback does not say which. A
// debugger watching the global of every context with a limit names the
// innermost script frame at each check: when the frame of the previous check
// is still running at the next, that check was a backward jump in it; when it
// has gone, it was its return. That holds only in the bytecode interpreter,
// which is why every engine runs interpreted (see Engine). One per engine,
// on the engine thread only.
#pragma once

#include <js/RootingAPI.h>

#include "js_engine.h"

namespace pelta::js::impl {

class LoopWatch final : public EngineClient {
public:
  // Makes the engine's watch; false when the engine cannot.
  static bool Install(JSContext* cx);
  // The engine's watch; null before Install or after the engine closed it.
  static LoopWatch* Of(JSContext* cx);

  // A context's global is watched from its first evaluation with a limit
  // while it lives.
  bool Watch(JSContext* cx, JS::HandleObject global);
  void Unwatch(JSContext* cx, JS::HandleObject global);

  // A new evaluation: no check seen yet.
  void Reset() { m_lastFrame = nullptr; }
  // Called at every interrupt check of an evaluation: true when the check
  // before it was a loop turn.
  bool LastWasTurn(JSContext* cx);

  void CloseOnEngine(JSContext* cx) override;

private:
  explicit LoopWatch(JSContext* cx);
  bool CallDebugger(JSContext* cx, const char* method, JS::HandleObject global);

  JS::PersistentRootedObject m_global;    // the debugger's own, apart from every context's
  JS::PersistentRootedObject m_debugger;
  JS::PersistentRootedObject m_lastFrame; // the innermost frame at the last check
};

} // namespace pelta::js::impl
