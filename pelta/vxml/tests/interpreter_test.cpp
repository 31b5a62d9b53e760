// The exported interpreter: opening sessions and their clocks, starting
// documents and dialogs, injected events, calls on a closed interpreter,
// host callbacks that close or restart it mid-step, and interpreters on
// several threads sharing a runtime. Linked to libpelta.so only.
#include <gtest/gtest.h>

#include <thread>

#include "host_fixture.h"
#include "pelta/pair.h"
#include "pelta/string.h"

namespace {

using namespace pelta;
using namespace vxmltest;

TEST(Interpreter, OpenRefusals) {
  struct Case {
    const char* name;
    codec::E_Type codec;
    unsigned rate;
    bool runtime;
    const char* init;
  };
  const Case cases[] = {
      {"neither codec nor rate", codec::E_Type(0), 0, true, ""},
      {"no runtime", codec::E_Type(0), 8000, false, ""},
      {"unknown codec", codec::E_Type(99), 8000, true, ""},
      {"failing init script", codec::E_Type(0), 8000, true, "nosuch();"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    ASSERT_TRUE(host.Open());
    EXPECT_FALSE(host.interpreter->Open(c.codec, c.rate, c.runtime ? host.runtime : nullptr, c.init, 0, 1000, 8));
    EXPECT_FALSE(host.interpreter->IsOpen());
    EXPECT_EQ(host.interpreter->GetCodecType(), 0u);
    EXPECT_EQ(host.interpreter->GetSampleRate(), 0u);
  }
  Host host;
  EXPECT_FALSE(host.Open("nosuch();"));
  ASSERT_EQ(host.handler->Calls("OnError").size(), 1u);
  EXPECT_EQ(host.handler->Calls("OnError")[0].args,
            (std::vector<std::string>{"error.semantic", "js error:'nosuch is not defined'", ""}));
}

TEST(Interpreter, OpenSessions) {
  Host host;
  ASSERT_TRUE(host.interpreter->Open(codec::e_u8k, 0, host.runtime, "", 0, 1000, 8));
  EXPECT_TRUE(host.interpreter->IsOpen());
  EXPECT_EQ(host.interpreter->GetCodecType(), codec::e_u8k);
  EXPECT_EQ(host.interpreter->GetSampleRate(), 0u);
  EXPECT_EQ(host.interpreter->GetScopePath(), "session");
  ASSERT_TRUE(host.Open());
  EXPECT_EQ(host.interpreter->GetCodecType(), 0u);
  EXPECT_EQ(host.interpreter->GetSampleRate(), Host::kRate);
  host.interpreter->Close();
  EXPECT_FALSE(host.interpreter->IsOpen());
}

// The clock is seen through a 90 ms time-out: the field waits from its
// second step, so the time-out fires when the clock passed it and is handled
// on the step after.
TEST(Interpreter, CodecPacketsAreThirtyMilliseconds) {
  Host host;
  ASSERT_TRUE(host.interpreter->Open(codec::e_u8k, 0, host.runtime, "", 0, 1000, 8));
  ASSERT_TRUE(host.Start("clock.vxml#clock"));
  vxmlhost::Driver codecDriver(host.interpreter, 24, 30);
  codecDriver.RunUntilIdle(100);
  // Steps at 30, 60 (wait starts), ... 150 (90 ms waited), 180 handles it
  // and exits, 210 ends.
  ASSERT_EQ(host.Logs(), std::vector<std::string>{"timeout="});
  EXPECT_EQ(codecDriver.Packets(), 7u);
}

TEST(Interpreter, PcmRenderAdvancesByTheBufferLength) {
  Host host;
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(host.Start("clock.vxml#clock"));
  host.driver.RunUntilIdle(100);
  // 320-byte packets: 20 ms each; the wait starts at 40 and ends at 140.
  EXPECT_EQ(host.LogClock("timeout"), 160);
}

TEST(Interpreter, PcmClockCarriesTheSubMillisecondRemainder) {
  Host host;
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(host.Start("clock.vxml#hundred"));
  // 100 bytes at 8 kHz are 6.25 ms: the wait starts at 12 ms and ends once
  // 112 ms have been rendered, at the 18th buffer (at 6 ms, the 19th); the
  // next handles it and the one after ends.
  vxmlhost::Driver small(host.interpreter, 100, 6);
  small.RunUntilIdle(100);
  EXPECT_EQ(small.Packets(), 20u);
}

TEST(Interpreter, ClosedCallsDoNothing) {
  Host host;
  std::vector<uint8_t> bytes(320, 7);
  Buffer buffer(bytes.data(), 320);
  EXPECT_FALSE(host.Start("small_form.vxml"));
  EXPECT_FALSE(host.interpreter->ThrowEvent("user.x", ""));
  EXPECT_FALSE(host.interpreter->GetResult());
  EXPECT_FALSE(host.interpreter->Render(buffer));
  EXPECT_FALSE(host.interpreter->Record(buffer));
  host.interpreter->OnDTMF('1');
  EXPECT_EQ(buffer.len, 320u);
  EXPECT_FALSE(host.interpreter->IsRunning());
  EXPECT_EQ(host.interpreter->GetScopePath(), "");
  EXPECT_TRUE(host.handler->calls.empty());
}

TEST(Interpreter, StartTargets) {
  Host host;
  ASSERT_TRUE(host.Open());
  EXPECT_FALSE(host.interpreter->Start("", nullptr));
  EXPECT_FALSE(host.interpreter->Start("#basic", nullptr)); // nothing started yet
  EXPECT_FALSE(host.interpreter->ThrowEvent("user.x", ""));

  const std::string missing = kDocs + "/missing.vxml";
  EXPECT_FALSE(host.Start("missing.vxml"));
  ASSERT_EQ(host.handler->Calls("OnError").size(), 1u);
  EXPECT_EQ(host.handler->Calls("OnError")[0].args,
            (std::vector<std::string>{"error.badfetch",
                                      "failed to open vxml file'" + missing + "' or it's not a valid vxml file", ""}));

  ASSERT_TRUE(host.Start("transitions.vxml#after"));
  ASSERT_EQ(host.handler->Calls("OnDocumentLoaded").size(), 1u);
  EXPECT_EQ(host.handler->Calls("OnDocumentLoaded")[0].args,
            (std::vector<std::string>{"", kDocs + "/transitions.vxml"}));
  host.driver.RunUntilIdle(50);
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"after="});

  // A dialog of the started document, without loading it again.
  ASSERT_TRUE(host.interpreter->Start("#after", nullptr));
  host.driver.RunUntilIdle(50);
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{"after=", "after="}));
  EXPECT_EQ(host.handler->Calls("OnDocumentLoaded").size(), 1u);

  // A failing Start leaves the document and its application.
  EXPECT_FALSE(host.Start("not_vxml.xml"));
  ASSERT_TRUE(host.interpreter->Start("#after", nullptr));
  host.driver.RunUntilIdle(50);
  EXPECT_EQ(host.Logs().size(), 3u);

  // Another file: the previous path is named.
  ASSERT_TRUE(host.Start("fields.vxml#nextitem"));
  EXPECT_EQ(host.handler->Calls("OnDocumentLoaded").back().args,
            (std::vector<std::string>{kDocs + "/transitions.vxml", kDocs + "/fields.vxml"}));
}

TEST(Interpreter, ParametersBecomeTheFirstDialogsVariables) {
  Host host;
  ASSERT_TRUE(host.Open());
  auto params = IArray::New();
  auto pair = IPair::New();
  pair->SetFirst(IString::New("num"));
  pair->SetSecond(IString::New("77"));
  params->Append(pair);
  params->Append(IString::New("not a pair"));
  // "num" has a value, so the field is never selected: the form ends.
  ASSERT_TRUE(host.interpreter->Start(kDocs + "/fields.vxml#basic", params));
  host.driver.RunUntilIdle(50);
  EXPECT_TRUE(host.Heard().empty());
  EXPECT_FALSE(host.interpreter->IsRunning());
}

TEST(Interpreter, ResultOfExit) {
  Host host;
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(host.Start("small_form.vxml"));
  host.driver.DigitsAt(10, "12#");
  host.driver.RunUntilIdle(100);
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"num=12"});
  const auto result = std::dynamic_pointer_cast<IArray>(host.interpreter->GetResult());
  ASSERT_TRUE(result);
  ASSERT_EQ(result->Count(), 1u);
  const auto pair = std::dynamic_pointer_cast<IPair>(result->At(0));
  ASSERT_TRUE(pair);
  EXPECT_STREQ(std::dynamic_pointer_cast<IString>(pair->GetFirst())->c_str(), "num");
  EXPECT_STREQ(std::dynamic_pointer_cast<IString>(pair->GetSecond())->c_str(), "12");
  EXPECT_TRUE(EndedScopePath(host.interpreter->GetScopePath())) << host.interpreter->GetScopePath();
}

TEST(Interpreter, HangUpInjectedWhilePlaying) {
  Host host;
  host.tts->SetDuration("waiting", 1000);
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(host.Start("transitions.vxml#wait"));
  host.driver.Run(10);
  ASSERT_TRUE(host.interpreter->ThrowEvent("connection.disconnect.hangup", ""));
  host.driver.RunUntilIdle(100);
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"hangup handled="});
  // The prompt stopped where the event came.
  ASSERT_EQ(host.Heard().size(), 1u);
  EXPECT_EQ(host.Heard()[0].endMs, 200u);
  EXPECT_TRUE(host.handler->Calls("OnDisconnect").empty());
  EXPECT_TRUE(EndedScopePath(host.interpreter->GetScopePath())) << host.interpreter->GetScopePath();
}

TEST(Interpreter, DigitZeroIsNoDigit) {
  Host host;
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(host.Start("fields.vxml#basic"));
  host.driver.Run(10);
  host.interpreter->OnDTMF(0);
  host.driver.DigitsAt(10, "4#");
  host.driver.Run(5);
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"num=4"});
}

// A callback closes or restarts the interpreter in the middle of a step.
TEST(Interpreter, CallbacksCloseOrStartMidStep) {
  struct Case {
    const char* dialog;
    const char* callback;
    size_t skip; // calls of the callback let through first
  };
  const Case cases[] = {
      {"log", "OnLog", 0},
      {"error", "OnError", 0},
      {"load", "OnDocumentLoaded", 1}, // the first is Start's own
      {"hangup", "OnDisconnect", 0},
  };
  for (const Case& c : cases) {
    for (const bool restart : {false, true}) {
      SCOPED_TRACE(std::string(c.callback) + (restart ? " starts" : " closes"));
      Host host;
      ASSERT_TRUE(host.Open());
      size_t seen = 0;
      host.handler->onCall = [&](const vxmlhost::Call& call) {
        if (call.what != c.callback || seen++ != c.skip)
          return;
        if (restart)
          EXPECT_TRUE(host.interpreter->Start(kDocs + "/reentry.vxml#after", nullptr));
        else
          host.interpreter->Close();
      };
      ASSERT_TRUE(host.Start(std::string("reentry.vxml#") + c.dialog));
      host.driver.RunUntilIdle(50);
      if (restart) {
        EXPECT_TRUE(host.interpreter->IsOpen());
        EXPECT_EQ(host.Logs().back(), "restarted=");
        EXPECT_TRUE(EndedScopePath(host.interpreter->GetScopePath())) << host.interpreter->GetScopePath();
      } else {
        EXPECT_FALSE(host.interpreter->IsOpen());
        EXPECT_FALSE(host.interpreter->IsRunning());
      }
    }
  }
}

TEST(Interpreter, HostDroppingItsLastReferenceInACallback) {
  Host host;
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(host.Start("reentry.vxml#log"));
  std::shared_ptr<vxml::IInterpreter> only = std::move(host.interpreter);
  host.driver = vxmlhost::Driver(nullptr, 0, 0);
  host.handler->onCall = [&](const vxmlhost::Call& call) {
    if (call.what == "OnLog")
      only.reset();
  };
  vxml::IInterpreter* raw = only.get();
  std::vector<uint8_t> bytes(Host::kPacketBytes);
  Buffer buffer(bytes.data(), Host::kPacketBytes);
  // The step finishes on the interpreter it started on; it goes afterwards.
  EXPECT_TRUE(raw->Render(buffer));
  EXPECT_FALSE(only);
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"hi="});
}

TEST(Interpreter, ThreadsShareARuntime) {
  constexpr int kThreads = 4;
  constexpr int kRuns = 5;
  auto runtime = js::IRuntime::New(0);
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int run = 0; run < kRuns; ++run) {
        Host host(runtime);
        if (!host.Open() || !host.Start("small_form.vxml"))
          return;
        const std::string digits = std::to_string(t) + std::to_string(run) + "#";
        host.driver.DigitsAt(8, digits);
        host.driver.RunUntilIdle(100);
        results[size_t(t)] += host.Logs().empty() ? "-" : host.Logs()[0];
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t) {
    std::string expected;
    for (int run = 0; run < kRuns; ++run)
      expected += "num=" + std::to_string(t) + std::to_string(run);
    EXPECT_EQ(results[size_t(t)], expected);
  }
}

} // namespace
