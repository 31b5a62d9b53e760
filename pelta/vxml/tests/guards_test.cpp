// Hostile documents stay bounded: an endless script loop stops at the host's
// branch limit and endless recursion at the engine's, both as
// "error.semantic" with the dialogue going on; a rethrowing handler stops at
// the stack depth; goto ping-pong between dialogs and between files keeps
// memory and the scope chain flat.
#include <gtest/gtest.h>

#include "host_fixture.h"

namespace {

using namespace vxmltest;

constexpr size_t kWarmUpSteps = 1000;
constexpr size_t kPingPongSteps = 10000;
// Heap growth allowed over the first stretch and a second twice as long. The
// script engine's own heap grows by up to about 300 KB as its collector
// settles, sooner or later within them, then wanders by tens of KB and
// stays there over hundreds of thousands of steps; a leak of 13 bytes a step
// goes beyond this, one leaked document or scope a step far beyond.
constexpr long kMaxGrowthBytes = 512 * 1024;
constexpr const char* kDeepestPath = "session.application.document.dialog.anonymous";

class Guards : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(host.Open()); }
  Host host;
};

TEST_F(Guards, ScriptLoopAndRecursionAreSemanticErrors) {
  for (const char* dialog : {"loop", "recurse"}) {
    SCOPED_TRACE(dialog);
    host.handler->calls.clear();
    ASSERT_TRUE(host.Start(std::string("guards.vxml#") + dialog));
    host.driver.RunUntilIdle(50);
    const auto logs = host.Logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].rfind("semantic=js error:", 0), 0u) << logs[0];
    EXPECT_EQ(logs[1], "went on=");
    EXPECT_FALSE(host.interpreter->IsRunning());
    EXPECT_TRUE(EndedScopePath(host.interpreter->GetScopePath())) << host.interpreter->GetScopePath();
  }
}

TEST_F(Guards, PromiseReactionOfAScriptRunsBeforeTheNextElement) {
  ASSERT_TRUE(host.Start("guards.vxml#promise"));
  host.driver.RunUntilIdle(50);
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"seen=yes"});
}

TEST_F(Guards, RethrowingHandlerStopsAtTheStackDepth) {
  ASSERT_TRUE(host.Start("guards.vxml#rethrow"));
  host.driver.RunUntilIdle(50);
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"semantic=max stack depth exceed"});
  EXPECT_FALSE(host.interpreter->IsRunning());
  EXPECT_TRUE(EndedScopePath(host.interpreter->GetScopePath())) << host.interpreter->GetScopePath();
}

// Heap growth over `steps` more steps, the scope chain staying flat.
long GrowthOver(Host& host, size_t steps) {
  host.handler->calls.clear();
  host.handler->calls.shrink_to_fit();
  const size_t before = host.HeapInUse();
  for (size_t step = 0; step < steps; ++step) {
    host.driver.Run(1);
    const std::string path = host.interpreter->GetScopePath();
    EXPECT_LE(path.size(), std::string(kDeepestPath).size()) << path;
    if (path.size() > std::string(kDeepestPath).size())
      break;
    if (host.handler->calls.size() > 100 || step + 1 == steps) {
      for (const auto& error : host.handler->Calls("OnError"))
        ADD_FAILURE() << "error at step " << step << ": " << testing::PrintToString(error.args);
      host.handler->calls.clear();
    }
  }
  host.handler->calls.clear();
  host.handler->calls.shrink_to_fit();
  return long(host.HeapInUse()) - long(before);
}

void PingPong(Host& host, const std::string& target) {
  host.driver.SetKeepAudio(false);
  ASSERT_TRUE(host.Start(target));
  host.driver.Run(kWarmUpSteps);
  const long first = GrowthOver(host, kPingPongSteps);
  const long second = GrowthOver(host, 2 * kPingPongSteps);
  // A leak grows as much again in the second stretch; settling does not.
  EXPECT_LT(first + second, kMaxGrowthBytes) << first << " over the first stretch, " << second << " over the second";
  ASSERT_TRUE(host.interpreter->IsRunning());
  ASSERT_TRUE(host.interpreter->ThrowEvent("user.stop", ""));
  host.driver.RunUntilIdle(10);
  EXPECT_FALSE(host.interpreter->IsRunning());
  EXPECT_TRUE(EndedScopePath(host.interpreter->GetScopePath())) << host.interpreter->GetScopePath();
}

TEST_F(Guards, GotoPingPongBetweenDialogsStaysFlat) { PingPong(host, "guards.vxml#ping"); }

TEST_F(Guards, GotoPingPongBetweenFilesStaysFlat) { PingPong(host, "ping_a.vxml"); }

} // namespace
