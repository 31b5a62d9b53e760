// The script binding against the bare engine: a call through the binding
// (marshalled from the caller's thread, run through a scope chain) against
// JS::Evaluate made on the engine thread itself; value trees both ways; the
// cost of a branch limit; and the memory a runtime and a context take.
#include <benchmark/benchmark.h>

#include <jsapi.h>
#include <js/CompilationAndEvaluation.h>
#include <js/GCAPI.h>
#include <js/GlobalObject.h>
#include <js/Realm.h>
#include <js/SourceText.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "js_runtime.h"
#include "pelta/js/context.h"
#include "pelta/js/runtime.h"

using namespace pelta;
using namespace pelta::js;

namespace {

constexpr char kExpression[] = "a + b * 2";
constexpr char kObject[] =
    "var obj = {}; for (var i = 0; i < 20; i++) obj['p' + i] = 'value ' + i; var copy";
constexpr char kPlainCopy[] = "copy = {}; for (var k in obj) copy[k] = obj[k]; copy";
constexpr char kLoop[] = "for (var i = 0; i < 1000000; i++) {}";
constexpr int kMemorySamples = 20;

const JSClass kBareGlobal = {"BareGlobal", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
                               nullptr, nullptr, nullptr};

impl::Engine& EngineOf(const std::shared_ptr<IRuntime>& runtime) {
  return dynamic_cast<impl::Runtime&>(*runtime).GetEngine();
}

// Runs `script` over and over with JS::Evaluate in a bare global, on the
// engine thread, after `setup`.
void PlainLoop(benchmark::State& state, const char* setup, const char* script) {
  auto runtime = IRuntime::New(0);
  EngineOf(runtime).Run([&](JSContext* cx) {
    JS::RealmOptions options;
    JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kBareGlobal, nullptr, JS::FireOnNewGlobalHook, options));
    JSAutoRealm realm(cx, global);
    JS::InitRealmStandardClasses(cx);
    auto run = [&](const char* text) {
      const std::u16string source16(text, text + std::char_traits<char>::length(text));
      JS::SourceText<char16_t> source;
      if (!source.init(cx, source16.data(), source16.size(), JS::SourceOwnership::Borrowed))
        return false;
      JS::CompileOptions compile(cx);
      JS::RootedValue result(cx);
      return JS::Evaluate(cx, compile, source, &result);
    };
    run(setup);
    for (auto _ : state)
      benchmark::DoNotOptimize(run(script));
  });
}

std::shared_ptr<IContext> FourScopesDeep(const std::shared_ptr<IRuntime>& runtime) {
  auto context = runtime->NewContext(0);
  for (const char* name : {"session", "application", "document", "dialog"})
    context->PushScope(name);
  context->Evaluate("var a = 1", "application");
  context->Evaluate("var b = 2", "dialog");
  return context;
}

void BM_BindingEvaluate(benchmark::State& state) {
  auto runtime = IRuntime::New(0);
  auto context = FourScopesDeep(runtime);
  for (auto _ : state)
    benchmark::DoNotOptimize(context->Evaluate(kExpression));
}
BENCHMARK(BM_BindingEvaluate);

// The same call made on the engine thread itself: what the binding costs
// without the hand-off between threads, which dominates the figure above
// and moves with the machine's load.
void BM_BindingEvaluateOnEngineThread(benchmark::State& state) {
  auto runtime = IRuntime::New(0);
  auto context = FourScopesDeep(runtime);
  EngineOf(runtime).Run([&](JSContext*) {
    for (auto _ : state)
      benchmark::DoNotOptimize(context->Evaluate(kExpression));
  });
}
BENCHMARK(BM_BindingEvaluateOnEngineThread);

void BM_PlainEvaluate(benchmark::State& state) { PlainLoop(state, "var a = 1, b = 2", kExpression); }
BENCHMARK(BM_PlainEvaluate);

void BM_BindingValueRoundTrip(benchmark::State& state) {
  auto runtime = IRuntime::New(0);
  auto context = runtime->NewContext(0);
  context->Evaluate(kObject);
  for (auto _ : state)
    benchmark::DoNotOptimize(context->Assign("copy", context->EvaluateValue("obj")));
}
BENCHMARK(BM_BindingValueRoundTrip);

void BM_PlainValueCopy(benchmark::State& state) { PlainLoop(state, kObject, kPlainCopy); }
BENCHMARK(BM_PlainValueCopy);

void BM_LoopWithoutLimit(benchmark::State& state) {
  auto runtime = IRuntime::New(0);
  auto context = runtime->NewContext(0);
  for (auto _ : state)
    benchmark::DoNotOptimize(context->Evaluate(kLoop));
}
BENCHMARK(BM_LoopWithoutLimit)->Unit(benchmark::kMillisecond);

void BM_LoopWithLimit(benchmark::State& state) {
  auto runtime = IRuntime::New(0);
  auto context = runtime->NewContext(0);
  context->SetMaxBranches(2000000);
  for (auto _ : state)
    benchmark::DoNotOptimize(context->Evaluate(kLoop));
}
BENCHMARK(BM_LoopWithLimit)->Unit(benchmark::kMillisecond);

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

size_t HeapBytes(const std::shared_ptr<IRuntime>& runtime) {
  size_t bytes = 0;
  EngineOf(runtime).Run([&](JSContext* cx) { bytes = JS_GetGCParameter(cx, JSGC_BYTES); });
  return bytes;
}

// Resident bytes each runtime adds (its thread, heap and engine state).
void BM_BytesPerRuntime(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::shared_ptr<IRuntime>> runtimes;
    const size_t before = ResidentBytes();
    for (int i = 0; i < kMemorySamples; ++i)
      runtimes.push_back(IRuntime::New(0));
    state.counters["resident_bytes_per_runtime"] = double(ResidentBytes() - before) / kMemorySamples;
  }
}
BENCHMARK(BM_BytesPerRuntime)->Iterations(1);

// Engine heap bytes each context adds, against a bare global with the
// standard classes made on the engine thread.
void BM_BytesPerContext(benchmark::State& state) {
  for (auto _ : state) {
    auto runtime = IRuntime::New(0);
    runtime->NewContext(0); // the engine's first global also builds shared state
    std::vector<std::shared_ptr<IContext>> contexts;
    size_t before = HeapBytes(runtime);
    for (int i = 0; i < kMemorySamples; ++i)
      contexts.push_back(runtime->NewContext(0));
    state.counters["heap_bytes_per_context"] = double(HeapBytes(runtime) - before) / kMemorySamples;

    before = HeapBytes(runtime);
    EngineOf(runtime).Run([&](JSContext* cx) {
      static std::vector<JS::PersistentRootedObject> globals;
      for (int i = 0; i < kMemorySamples; ++i) {
        JS::RealmOptions options;
        JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kBareGlobal, nullptr, JS::FireOnNewGlobalHook, options));
        JSAutoRealm realm(cx, global);
        JS::InitRealmStandardClasses(cx);
        globals.emplace_back(cx, global);
      }
      state.counters["heap_bytes_per_bare_global"] = double(JS_GetGCParameter(cx, JSGC_BYTES) - before) / kMemorySamples;
      globals.clear();
    });
  }
}
BENCHMARK(BM_BytesPerContext)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
