// The debugger behind the loop count: a global of its own (invisible to it),
// the engine's Debugger there, and the frame of the last check.
#include "loop_watch.h"

#include <jsapi.h>
#include <js/Debug.h>
#include <js/GlobalObject.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/CallAndConstruct.h>

namespace pelta::js::impl {

namespace {

const JSClass kWatchGlobalClass = {"__PELTA_JS_LOOP_WATCH", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
                                   nullptr, nullptr, nullptr};

// Install refuses a second watch on a thread, and Of ignores cx and answers the calling thread's.
thread_local LoopWatch* t_watch = nullptr;

} // namespace

LoopWatch::LoopWatch(JSContext* cx) : m_global(cx), m_debugger(cx), m_lastFrame(cx) {}

bool LoopWatch::Install(JSContext* cx) {
  Engine* engine = Engine::From(cx);
  // Fails without an engine behind cx, or when this thread already has its watch.
  if (!engine || t_watch)
    return false;
  auto* watch = new LoopWatch(cx);
  JS::RealmOptions options;
  // A Debugger cannot debug globals of its own compartment, so its global gets a new one, and is
  // itself hidden from debuggers.
  options.creationOptions().setNewCompartmentAndZone().setInvisibleToDebugger(true);
  watch->m_global = JS_NewGlobalObject(cx, &kWatchGlobalClass, nullptr, JS::FireOnNewGlobalHook, options);
  bool ok = watch->m_global != nullptr;
  if (ok) {
    JSAutoRealm realm(cx, watch->m_global);
    JS::RootedValue ctor(cx);
    JS::RootedObject debugger(cx);
    // Stops at the first failing step; the Debugger starts with no debuggee until Watch adds one.
    ok = JS::InitRealmStandardClasses(cx) && JS_DefineDebuggerObject(cx, watch->m_global) &&
         JS_GetProperty(cx, watch->m_global, "Debugger", &ctor) && ctor.isObject() &&
         JS::Construct(cx, ctor, JS::HandleValueArray::empty(), &debugger);
    watch->m_debugger = debugger;
    JS_ClearPendingException(cx);
  }
  if (!ok) {
    // Not yet the thread's watch, so closing only clears the roots and deletes it.
    watch->CloseOnEngine(cx);
    return false;
  }
  engine->Attach(watch);
  t_watch = watch;
  return true;
}

LoopWatch* LoopWatch::Of(JSContext*) { return t_watch; }

bool LoopWatch::CallDebugger(JSContext* cx, const char* method, JS::HandleObject global) {
  JSAutoRealm realm(cx, m_global);
  JS::RootedValue target(cx, JS::ObjectValue(*global));
  JS::RootedValue ignored(cx);
  // The global is wrapped for the debugger's compartment before being passed; only success is
  // answered, and any exception is cleared.
  const bool ok = JS_WrapValue(cx, &target) &&
                  JS_CallFunctionName(cx, m_debugger, method, JS::HandleValueArray(target), &ignored);
  JS_ClearPendingException(cx);
  return ok;
}

bool LoopWatch::Watch(JSContext* cx, JS::HandleObject global) {
  return CallDebugger(cx, "addDebuggee", global);
}

void LoopWatch::Unwatch(JSContext* cx, JS::HandleObject global) {
  if (m_debugger)
    CallDebugger(cx, "removeDebuggee", global);
}

// Example: after Reset the first check records frame F and answers false; at the next check
// F.onStack is true while F loops, so the check before was a turn, and it is false once F has
// returned.
bool LoopWatch::LastWasTurn(JSContext* cx) {
  if (!m_debugger)
    return false;
  JSAutoRealm realm(cx, m_global);
  bool turn = false;
  if (m_lastFrame) {
    JS::RootedValue onStack(cx);
    turn = JS_GetProperty(cx, m_lastFrame, "onStack", &onStack) && onStack.isTrue();
  }
  JS::RootedValue frame(cx);
  if (!JS_CallFunctionName(cx, m_debugger, "getNewestFrame", JS::HandleValueArray::empty(), &frame))
    frame.setUndefined();
  JS_ClearPendingException(cx);
  m_lastFrame = frame.isObject() ? &frame.toObject() : nullptr;
  return turn;
}

// Detaches only when it is the installed watch; a watch that failed in Install was never attached.
void LoopWatch::CloseOnEngine(JSContext* cx) {
  if (t_watch == this) {
    t_watch = nullptr;
    if (Engine* engine = Engine::From(cx))
      engine->Detach(this);
  }
  m_lastFrame = nullptr;
  m_debugger = nullptr;
  m_global = nullptr;
  // Owned by the engine thread's context: it goes with it.
  delete this;
}

} // namespace pelta::js::impl
