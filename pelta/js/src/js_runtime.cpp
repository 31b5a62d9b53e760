// IRuntime: starts an engine with a heap limit and a trace of its collections.
#include "js_runtime.h"

#include <jsapi.h>
#include <js/GCAPI.h>

#include <algorithm>
#include <stdexcept>

#include "js_context.h"
#include "runtime/trace.h"

namespace pelta::js {

IRuntime::~IRuntime() = default;

namespace impl {

namespace {

constexpr unsigned kMinMaxBytes = 65536;
// The engine cannot start its heap any smaller; the runtime still answers
// the limit it was given.
constexpr uint32_t kMinEngineHeapBytes = uint32_t(8) << 20;
constexpr unsigned kGCTraceLevel = 5;
constexpr char kModule[] = "js_runtime";

void OnGC(JSContext* cx, JSGCStatus status, JS::GCReason, void*) {
  const char* what = status == JSGC_BEGIN ? "begin " : status == JSGC_END ? "end " : nullptr;
  if (!what) {
    PTRACE(kGCTraceLevel, kModule, "INFO\tjs::Runtime GC unknown status " << int(status) << " "
                                   << static_cast<const void*>(cx));
    return;
  }
  PTRACE(kGCTraceLevel, kModule, "INFO\tjs::Runtime GC " << what << static_cast<const void*>(cx));
}

} // namespace

Runtime::Runtime(unsigned maxBytes, std::shared_ptr<Engine> engine)
    : m_maxBytes(maxBytes), m_engine(std::move(engine)) {}

// The engine (its thread and heap) goes with the last holder; every context
// holds the runtime, so none is left by now.
Runtime::~Runtime() = default;

std::shared_ptr<IContext> Runtime::NewContext(unsigned stackChunkSize) {
  auto context = std::make_shared<Context>(shared_from_this(), std::max(stackChunkSize, Context::kMinStackChunkSize));
  if (!context->Open())
    return nullptr;
  return context;
}

} // namespace impl

std::shared_ptr<IRuntime> IRuntime::New(unsigned maxBytes) {
  maxBytes = std::max(maxBytes, impl::kMinMaxBytes);
  const uint32_t heapBytes = std::max<uint32_t>(maxBytes, impl::kMinEngineHeapBytes);
  auto engine = impl::Engine::Start(heapBytes, [heapBytes](JSContext* cx) {
    JS_SetGCCallback(cx, &impl::OnGC, nullptr);
    // Before an allocation fails the engine collects once more, but by
    // default only once a minute: a script that filled the heap would make
    // every script after it fail until then.
    JS_SetGCParameter(cx, JSGC_MIN_LAST_DITCH_GC_PERIOD, 0);
    // Collect well before the limit: the engine's default starts collecting
    // a zone only past 27 MB, so a smaller heap filled up with garbage
    // and depended on the collection at the limit, which some allocation
    // paths never attempt: a script then failed with most of the heap free
    // for the taking.
    JS_SetGCParameter(cx, JSGC_ALLOCATION_THRESHOLD, std::max<uint32_t>(1, heapBytes / 8 >> 20));
    if (!impl::Context::InstallEngineHooks(cx))
      throw std::runtime_error("script engine hooks");
  });
  if (!engine)
    return nullptr;
  return std::make_shared<impl::Runtime>(maxBytes, std::move(engine));
}

} // namespace pelta::js
