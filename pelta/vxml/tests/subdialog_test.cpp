// Subdialogs and objects end to end: parameters, namelist and "param", a
// returned namelist holding an object and an array, a returned event, a
// nested dialogue ending without "return", "exit" and "disconnect" from two
// levels down, the depth limit with memory and scope path coming back, a
// subdialog of another file, "return" misuse, and host objects (including
// Close from inside CreateObject).
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "pelta/string.h"

namespace {

using namespace vxmltest;

class SubDialog : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(host.Open()); }
  void Run(const std::string& dialog) {
    ASSERT_TRUE(host.Start("subdialog.vxml#" + dialog));
    host.driver.RunUntilIdle(500);
    EXPECT_FALSE(host.interpreter->IsRunning());
  }
  void TearDown() override {
    if (host.interpreter->IsOpen()) {
      EXPECT_TRUE(EndedScopePath(host.interpreter->GetScopePath())) << host.interpreter->GetScopePath();
    }
  }
  Host host;
};

TEST_F(SubDialog, ParametersAndReturnedValuesKeepTheirShape) {
  Run("caller");
  // The callee runs the same document with fresh variables: the caller's
  // change of "secret" is not seen; "p" has "value" over "expr". Values
  // cross as text: x + 1 is "71". The object and its array keep their shape.
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{"in callee=7/val/caller", "returned=71/zed/2/2/c"}));
}

TEST_F(SubDialog, ReturnedEventIsHandledByTheCallersForm) {
  Run("eventcaller");
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"caller caught=from callee"});
}

TEST_F(SubDialog, EndingWithoutReturnIsNoinput) {
  Run("endcaller");
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{"callee ends=", "ended without return="}));
}

TEST_F(SubDialog, ExitFromTwoLevelsDownEndsEverything) {
  Run("exitcaller");
  EXPECT_TRUE(host.Logs().empty());
  const auto result = std::dynamic_pointer_cast<pelta::IArray>(host.interpreter->GetResult());
  EXPECT_FALSE(result); // left in the nested dialogue's own context
}

TEST_F(SubDialog, DisconnectFromTwoLevelsDownEndsEverything) {
  Run("hangcaller");
  EXPECT_TRUE(host.Logs().empty());
  EXPECT_EQ(host.handler->Calls("OnDisconnect").size(), 1u);
}

TEST_F(SubDialog, SelfCallStopsAtTheDepthLimit) {
  // Each level is a script context of its own, made and closed per run.
  constexpr int kRuns = 5;
  constexpr size_t kMaxGrowthBytes = 256 * 1024;
  host.driver.SetKeepAudio(false);
  Run("recurse");
  // The innermost level (depth 8, the host's limit) refuses to go deeper.
  const auto logs = host.Logs();
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.front(), "semantic=max subdialog depth exceed");
  EXPECT_TRUE(EndedScopePath(host.interpreter->GetScopePath())) << host.interpreter->GetScopePath();
  // Every level goes as it unwinds: running it again costs nothing more.
  const size_t before = host.HeapInUse();
  for (int i = 0; i < kRuns; ++i) {
    host.handler->calls.clear();
    Run("recurse");
  }
  host.handler->calls.clear();
  host.handler->calls.shrink_to_fit();
  EXPECT_LT(host.HeapInUse(), before + kMaxGrowthBytes);
}

TEST_F(SubDialog, RethrowingHandlerStopsAtTheStackDepth) {
  Run("rethrow");
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{"semantic=max stack depth exceed", "rethrow ended="}));
}

TEST_F(SubDialog, AnotherFile) {
  Run("file");
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{"second two=", "file ended="}));
  // No document change is reported for a subdialog's file.
  EXPECT_EQ(host.handler->Calls("OnDocumentLoaded").size(), 1u);
}

TEST_F(SubDialog, ReturnMisuse) {
  Run("toplevelreturn");
  Run("badreturn");
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"semantic=unexcept in non-subdialog"});
  ASSERT_EQ(host.handler->Calls("OnError").size(), 1u);
  EXPECT_EQ(host.handler->Calls("OnError")[0].args,
            (std::vector<std::string>{"error.badfetch", "event/eventexpr/namelist missing", "return"}));
}

TEST_F(SubDialog, HostObjects) {
  std::string params;
  host.handler->objects = [&](const std::string& classId, const std::shared_ptr<pelta::IArray>& list) {
    params = classId + ":" + std::to_string(list->Count());
    return pelta::IString::New("made");
  };
  Run("object");
  EXPECT_EQ(params, "test.thing:1");
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"object=made"});

  host.handler->objects = nullptr;
  Run("object");
  EXPECT_EQ(host.handler->Calls("OnError").back().args,
            (std::vector<std::string>{"error.unsupported.objectname", "", "object"}));
}

TEST_F(SubDialog, CloseFromInsideCreateObject) {
  host.handler->objects = [&](const std::string&, const std::shared_ptr<pelta::IArray>&) {
    host.interpreter->Close();
    return pelta::IString::New("made");
  };
  Run("object");
  EXPECT_FALSE(host.interpreter->IsOpen());
}

} // namespace
