// Runtimes across threads: shared use, parallel engines, releases on any
// thread, and the engine library's end with the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <jsapi.h>

#include "js_runtime.h"
#include "pelta/js/context.h"
#include "pelta/js/runtime.h"
#include "recording_handler.h"
#include "runtime/process.h"
#include "scope_chain_node.h"

using namespace pelta;
using namespace pelta::js;

namespace {

constexpr auto kGenerousWait = std::chrono::seconds(30);

impl::Engine& EngineOf(const std::shared_ptr<IRuntime>& runtime) {
  return dynamic_cast<impl::Runtime&>(*runtime).GetEngine();
}

TEST(JsRuntimeThreads, OneContextServesManyThreadsOneCallAtATime) {
  auto runtime = IRuntime::New(0);
  auto context = runtime->NewContext(0);
  auto handler = std::make_shared<jstest::RecordingHandler>();
  context->SetErrorHandler(handler);
  ASSERT_TRUE(context->Evaluate("var counter = 0"));
  constexpr int kThreads = 4, kCalls = 250;
  std::vector<std::thread> threads;
  std::set<std::thread::id> callers;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i)
        context->Evaluate("counter++");
      context->Evaluate("nosuch");
    });
  for (auto& t : threads) {
    callers.insert(t.get_id());
    t.join();
  }
  EXPECT_STREQ(context->Evaluate("counter")->c_str(), std::to_string(kThreads * kCalls).c_str());
  // Each caller got its own report, on its own thread.
  std::set<std::thread::id> reported;
  for (const auto& r : handler->Take())
    reported.insert(r.thread);
  EXPECT_EQ(reported, callers);
}

TEST(JsRuntimeThreads, RuntimesRunInParallel) {
  auto busy = IRuntime::New(0);
  auto busyContext = busy->NewContext(0);
  const uint64_t begun = EngineOf(busy).CallsBegun();
  std::shared_ptr<IString> endless = IString::New("not yet");
  std::thread spinner([&] { endless = busyContext->Evaluate("while (true) {}"); });
  const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
  while (EngineOf(busy).CallsBegun() == begun && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(EngineOf(busy).CallsBegun(), begun);

  // The other runtime works while the first one's engine is held.
  auto free = IRuntime::New(0);
  auto freeContext = free->NewContext(0);
  EXPECT_STREQ(freeContext->Evaluate("[1, 2, 3].reduce((a, b) => a + b)")->c_str(), "6");

  // Stopping the engine ends the endless script; later calls fail cleanly.
  EngineOf(busy).Stop();
  spinner.join();
  EXPECT_EQ(endless, nullptr);
  EXPECT_EQ(busyContext->Evaluate("1"), nullptr);
  EXPECT_FALSE(busyContext->PushScope("late"));
}

// The engine's compiled tiers are switched for the whole process; every
// engine thread reads that switch as it runs scripts. An engine with a limit
// needs them off: they are off from the first engine's start, so a limited
// evaluation beside an unlimited engine's scripts writes nothing they read.
TEST(JsRuntimeThreads, ALimitedAndAnUnlimitedEngineRunAtOnce) {
  auto unlimited = IRuntime::New(0);
  auto unlimitedContext = unlimited->NewContext(0);
  auto limited = IRuntime::New(0);
  auto limitedContext = limited->NewContext(0);
  for (const auto* runtime : {&unlimited, &limited}) {
    for (const JSJitCompilerOption tier :
         {JSJITCOMPILER_ION_ENABLE, JSJITCOMPILER_BASELINE_ENABLE, JSJITCOMPILER_BASELINE_INTERPRETER_ENABLE}) {
      uint32_t on = 1;
      ASSERT_TRUE(EngineOf(*runtime).Run([&](JSContext* cx) { JS_GetGlobalJitCompilerOption(cx, tier, &on); }));
      EXPECT_EQ(on, 0u) << "tier " << int(tier);
    }
  }

  // A hot loop in a function: what the compiled tiers would take up.
  constexpr char kHot[] = "function g(k) { var s = 0; for (var j = 0; j < k; j++) s += j; return s } g(5000)";
  std::atomic<bool> stop{false};
  std::atomic<int> runs{0}, wrong{0};
  std::thread runner([&] {
    while (!stop) {
      auto result = unlimitedContext->Evaluate(kHot);
      if (!result || std::string(result->c_str()) != "12497500")
        ++wrong;
      ++runs;
    }
  });
  const auto waitRuns = [&](int count) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    while (runs < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return runs >= count;
  };
  EXPECT_TRUE(waitRuns(1));

  limitedContext->SetMaxBranches(1000);
  EXPECT_STREQ(limitedContext->Evaluate("var n = 0; while (n < 1000) n++; n")->c_str(), "1000");
  EXPECT_EQ(limitedContext->Evaluate("n = 0; while (n < 1001) n++; n"), nullptr);
  // The unlimited engine went on beside it, unstopped.
  EXPECT_TRUE(waitRuns(runs + 2));
  stop = true;
  runner.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(JsRuntimeThreads, LastReleasesMayHappenOnAnyThread) {
  const size_t roots = impl::ScopeChainNode::LiveRoots();
  auto runtime = IRuntime::New(0);
  auto context = runtime->NewContext(0);
  ASSERT_TRUE(context->PushScope("session"));
  std::thread([c = std::move(context)]() mutable { c.reset(); }).join();
  EXPECT_EQ(impl::ScopeChainNode::LiveRoots(), roots);
  auto second = runtime->NewContext(0);
  std::thread([r = std::move(runtime)]() mutable { r.reset(); }).join();
  EXPECT_STREQ(second->Evaluate("'alive'")->c_str(), "alive"); // the context keeps its runtime
  std::thread([s = std::move(second)]() mutable { s.reset(); }).join();
  EXPECT_EQ(impl::ScopeChainNode::LiveRoots(), roots);
}

// Releases the last holds of another context and runtime from its report.
class ReleasingHandler : public IErrorHandler {
public:
  void OnScriptError(unsigned, const char*, unsigned, const char*, const char*) override {
    victim.reset();
    victimRuntime.reset();
    ++calls;
  }
  std::shared_ptr<IContext> victim;
  std::shared_ptr<IRuntime> victimRuntime;
  int calls = 0;
};

TEST(JsRuntimeThreads, AHandlerMayReleaseContextsAndRuntimes) {
  auto runtime = IRuntime::New(0);
  auto context = runtime->NewContext(0);
  auto handler = std::make_shared<ReleasingHandler>();
  handler->victimRuntime = IRuntime::New(0);
  handler->victim = handler->victimRuntime->NewContext(0);
  // A context of the reporting runtime too.
  auto sibling = runtime->NewContext(0);
  context->SetErrorHandler(handler);
  EXPECT_EQ(context->Evaluate("nosuch"), nullptr);
  EXPECT_EQ(handler->calls, 1);
  EXPECT_FALSE(handler->victim);
  handler->victim = std::move(sibling);
  EXPECT_EQ(context->Evaluate("nosuch"), nullptr);
  EXPECT_STREQ(context->Evaluate("'goes on'")->c_str(), "goes on");
}

TEST(JsRuntimeDeathTest, AChildExitingWithALiveRuntimeExitsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto* kept = new std::shared_ptr<IContext>(IRuntime::New(0)->NewContext(0));
        (*kept)->PushScope("session");
        (*kept)->Evaluate("var x = {a: [1, 2]}");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(JsRuntimeDeathTest, AfterTheProcessShutsDownCallsFail) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto context = IRuntime::New(0)->NewContext(0);
        bool ok = context && context->Evaluate("1");
        PProcess::Current().Shutdown();
        ok = ok && !IRuntime::New(0) && !context->Evaluate("1") && !context->PushScope("late");
        context.reset();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// A call centre opens a context per call on one runtime for as long as it
// runs: closed contexts must make room for new ones, whether or not anyone
// asks for a collection.
TEST(JsRuntimeContexts, ContextsOpenedOneAfterAnotherNeverFillTheHeap) {
  constexpr int kContexts = 1000; // several times what the smallest heap holds at once
  auto runtime = IRuntime::New(0);
  for (int i = 0; i < kContexts; ++i) {
    auto context = runtime->NewContext(0);
    ASSERT_TRUE(context) << "context " << i;
    if (i % 2) {
      ASSERT_TRUE(context->Evaluate("var a = [1, 2, 3]; function f() { return a; } f()"));
    }
  }
}

} // namespace
