// Hostile documents stay bounded: an endless script loop stops at the host's
// branch limit and endless recursion at the engine's, both as
// "error.semantic" with the dialogue going on; a rethrowing handler stops at
// the stack depth; goto ping-pong between dialogs and between files keeps
// memory and the scope chain flat.
#include <gtest/gtest.h>

#include "host_fixture.h"

namespace {

using namespace vxmltest;

constexpr size_t kPingPongSteps = 10000;
constexpr size_t kWarmUpSteps = 1000;
// Heap growth allowed over the steps: far below what one leaked document or
// scope per step would cost.
constexpr size_t kMaxGrowthBytes = 256 * 1024;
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

void PingPong(Host& host, const std::string& target) {
  host.driver.SetKeepAudio(false);
  ASSERT_TRUE(host.Start(target));
  host.driver.Run(kWarmUpSteps);
  host.handler->calls.clear();
  host.handler->calls.shrink_to_fit();
  const size_t before = host.HeapInUse();
  for (size_t step = 0; step < kPingPongSteps; ++step) {
    host.driver.Run(1);
    const std::string path = host.interpreter->GetScopePath();
    ASSERT_LE(path.size(), std::string(kDeepestPath).size()) << path;
    if (host.handler->calls.size() > 100)
      host.handler->calls.clear();
  }
  ASSERT_TRUE(host.interpreter->IsRunning());
  EXPECT_TRUE(host.handler->Calls("OnError").empty());
  host.handler->calls.clear();
  host.handler->calls.shrink_to_fit();
  const size_t after = host.HeapInUse();
  EXPECT_LT(after, before + kMaxGrowthBytes) << before << " -> " << after;
  ASSERT_TRUE(host.interpreter->ThrowEvent("user.stop", ""));
  host.driver.RunUntilIdle(10);
  EXPECT_FALSE(host.interpreter->IsRunning());
  EXPECT_TRUE(EndedScopePath(host.interpreter->GetScopePath())) << host.interpreter->GetScopePath();
}

TEST_F(Guards, GotoPingPongBetweenDialogsStaysFlat) { PingPong(host, "guards.vxml#ping"); }

TEST_F(Guards, GotoPingPongBetweenFilesStaysFlat) { PingPong(host, "ping_a.vxml"); }

} // namespace
