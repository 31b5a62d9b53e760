// Documents run end to end: waiting for queued audio, transitions to other
// files and missing ones, unknown dialogs, disconnect with and without a
// hang-up handler, injected events, exit, and documents without dialogs.
// After every end only the application's, the document's and the finished
// dialog's scopes are left.
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "pelta/string.h"

namespace {

using namespace pelta;
using namespace vxmltest;
using vxmlhost::Call;
using vxmlhost::Heard;

std::vector<std::string> Args(const std::vector<Call>& calls, size_t i) {
  return i < calls.size() ? calls[i].args : std::vector<std::string>{"<none>"};
}

class Document : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(host.Open()); }
  void TearDown() override {
    EXPECT_FALSE(host.interpreter->IsRunning());
    const std::string path = host.interpreter->GetScopePath();
    if (endedPath.empty()) {
      EXPECT_TRUE(EndedScopePath(path)) << path;
    } else {
      EXPECT_EQ(path, endedPath);
    }
  }
  Host host;
  std::string endedPath; // when a test expects other scopes left
};

TEST_F(Document, GotoAnotherFileAfterTheQueuedPromptPlayed) {
  ASSERT_TRUE(host.Start("transitions.vxml#start"));
  host.driver.RunUntilIdle(100);
  const auto loads = host.handler->Calls("OnDocumentLoaded");
  ASSERT_EQ(loads.size(), 2u);
  // Loaded on the step of the goto, while "start" was still to play.
  EXPECT_EQ(loads[1].args, (std::vector<std::string>{kDocs + "/transitions.vxml", kDocs + "/other/second.vxml"}));
  EXPECT_EQ(loads[1].clockMs, 20u);
  // The new document's dialog runs once the prompt has played out.
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"second two="});
  EXPECT_EQ(host.LogClock("second two"), 140);
  EXPECT_EQ(host.Heard(), (std::vector<Heard>{{"start", 0, 100}, {"second", 120, 220}}));
}

TEST_F(Document, GotoAMissingFile) {
  ASSERT_TRUE(host.Start("transitions.vxml#missing"));
  EXPECT_EQ(host.driver.RunUntilIdle(100), 2u);
  const auto errors = host.handler->Calls("OnError");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].args,
            (std::vector<std::string>{"error.badfetch",
                                      "failed to open vxml file'" + kDocs + "/nowhere.vxml' or it's not a valid vxml file",
                                      "goto"}));
  EXPECT_EQ(errors[0].clockMs, 40u);
}

TEST_F(Document, GotoAnUnknownDialog) {
  ASSERT_TRUE(host.Start("transitions.vxml#unknown"));
  host.driver.RunUntilIdle(100);
  EXPECT_EQ(Args(host.handler->Calls("OnError"), 0),
            (std::vector<std::string>{"error.badfetch", "dialog 'nosuch' not found", "goto"}));
  // The form stays as the goto left it, until another dialog replaces it.
  endedPath = "session.application.document.dialog.anonymous";
}

TEST_F(Document, FormEndsTheDialogue) {
  ASSERT_TRUE(host.Start("transitions.vxml#ends"));
  // "ends" plays for five packets; the sixth finds it done, the seventh
  // finds no more items.
  EXPECT_EQ(host.driver.RunUntilIdle(100), 7u);
  EXPECT_EQ(host.HeardTexts(), std::vector<std::string>{"ends"});
  EXPECT_TRUE(host.handler->Calls("OnError").empty());
}

TEST_F(Document, DisconnectWithAHangUpHandler) {
  ASSERT_TRUE(host.Start("transitions.vxml#bye"));
  host.driver.RunUntilIdle(100);
  EXPECT_EQ(host.HeardTexts(), std::vector<std::string>{"bye"});
  ASSERT_EQ(host.handler->calls.size(), 3u);
  EXPECT_EQ(host.handler->calls[1].what, "OnLog");
  EXPECT_EQ(host.handler->calls[1].args[0], "hangup handled");
  EXPECT_EQ(host.handler->calls[2].what, "OnDisconnect");
  EXPECT_EQ(host.handler->calls[2].clockMs, 140u);
}

TEST_F(Document, DisconnectWithoutAHangUpHandler) {
  ASSERT_TRUE(host.Start("plain.vxml#bye"));
  host.driver.RunUntilIdle(100);
  ASSERT_EQ(host.handler->calls.size(), 3u);
  EXPECT_EQ(host.handler->calls[1].what, "OnError");
  EXPECT_EQ(host.handler->calls[1].args, (std::vector<std::string>{"connection.disconnect.hangup", "", ""}));
  EXPECT_EQ(host.handler->calls[2].what, "OnDisconnect");
  // A finished document stays finished: a later event is no second hang-up.
  ASSERT_TRUE(host.interpreter->ThrowEvent("user.late", ""));
  host.driver.RunUntilIdle(10);
  EXPECT_EQ(host.handler->Calls("OnDisconnect").size(), 1u);
}

TEST_F(Document, InjectedEventWithADocumentHandlerGoesOn) {
  ASSERT_TRUE(host.Start("transitions.vxml#wait"));
  host.driver.Run(20);
  ASSERT_TRUE(host.interpreter->ThrowEvent("user.hello", "hi"));
  host.driver.RunUntilIdle(100);
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{"document caught=user.hello/hi", "after="}));
}

TEST_F(Document, InjectedEventWithoutAHandlerEnds) {
  ASSERT_TRUE(host.Start("plain.vxml#wait"));
  host.driver.Run(20);
  ASSERT_TRUE(host.interpreter->ThrowEvent("user.hello", "hi"));
  EXPECT_EQ(host.driver.RunUntilIdle(100), 2u);
  EXPECT_EQ(Args(host.handler->Calls("OnError"), 0), (std::vector<std::string>{"user.hello", "hi", ""}));
}

TEST_F(Document, ExitLeavesItsResult) {
  ASSERT_TRUE(host.Start("transitions.vxml#leave"));
  host.driver.RunUntilIdle(100);
  EXPECT_TRUE(host.Logs().empty());
  const auto result = std::dynamic_pointer_cast<IArray>(host.interpreter->GetResult());
  ASSERT_TRUE(result);
  ASSERT_EQ(result->Count(), 1u);
  EXPECT_STREQ(std::dynamic_pointer_cast<IString>(result->At(0))->c_str(), "left");
}

TEST_F(Document, NoDialogsIsHandledAtDocumentLevel) {
  ASSERT_TRUE(host.Start("no_dialogs.vxml"));
  host.driver.RunUntilIdle(100);
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"badfetch=dialog '' not found"});
  EXPECT_TRUE(host.handler->Calls("OnError").empty());
}

TEST_F(Document, SemanticErrorWithoutAHandlerIsReported) {
  ASSERT_TRUE(host.Start("plain.vxml#semantic"));
  host.driver.RunUntilIdle(100);
  EXPECT_EQ(Args(host.handler->Calls("OnError"), 0),
            (std::vector<std::string>{"error.semantic", "js error:'undefinedThing is not defined'", "assign"}));
}

// The application and its document outlive the end of a dialogue: what a
// later injected event or dialog runs sees the document's variables as the
// first form left them, and a document that exited stays finished.
TEST(DocumentEnd, KeepsTheDocumentsVariables) {
  struct Case {
    const char* dialog;
    const char* then; // "#other" starts that dialog, anything else is thrown
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {"first", "connection.disconnect.hangup", {"hangup=ended"}},
      {"first", "#other", {"other=ended"}},
      {"leave", "connection.disconnect.hangup", {}},
      {"leave", "#other", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dialog) + " then " + c.then);
    Host host;
    ASSERT_TRUE(host.Open());
    ASSERT_TRUE(host.Start(std::string("ended.vxml#") + c.dialog));
    host.driver.RunUntilIdle(100);
    ASSERT_FALSE(host.interpreter->IsRunning());
    if (c.then[0] == '#')
      ASSERT_TRUE(host.interpreter->Start(c.then, nullptr));
    else
      ASSERT_TRUE(host.interpreter->ThrowEvent(c.then, ""));
    host.driver.RunUntilIdle(100);
    EXPECT_EQ(host.Logs(), c.logs);
    EXPECT_TRUE(host.handler->Calls("OnError").empty());
    EXPECT_FALSE(host.interpreter->IsRunning());
    EXPECT_TRUE(EndedScopePath(host.interpreter->GetScopePath())) << host.interpreter->GetScopePath();
  }
}

// An event thrown at a document that had already exited has nothing left
// to reach; a document started afresh from its file does not inherit it.
TEST(DocumentEnd, AnEventLeftByAnExitedDocumentDoesNotReachTheNextFile) {
  Host host;
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(host.Start("ended.vxml#leave"));
  host.driver.RunUntilIdle(100);
  ASSERT_TRUE(host.interpreter->ThrowEvent("connection.disconnect.hangup", ""));
  host.driver.RunUntilIdle(100);
  ASSERT_FALSE(host.interpreter->IsRunning());
  ASSERT_TRUE(host.Start("ended.vxml#other"));
  host.driver.RunUntilIdle(100);
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"other=start"});
  EXPECT_FALSE(host.interpreter->IsRunning());
}

} // namespace
