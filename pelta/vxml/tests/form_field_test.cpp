// Forms and fields run end to end, heard and timed by the test host: digits,
// "#", lengths, gaps and time-outs, prompt counts and time-outs ("5s"),
// barge-in, reprompts, item selection, "filled" and "goto nextitem".
#include <gtest/gtest.h>

#include "host_fixture.h"

namespace {

using namespace vxmltest;
using vxmlhost::Heard;

constexpr uint32_t kPromptMs = vxmlhost::FixtureTTS::kDefaultMs;
// A 100 ms prompt plays in packets 0-4; packet 5 finds it done, and the
// step of packet 6 (clock 140) is the first to wait for digits.
constexpr size_t kFirstWaitPacket = 6;
constexpr uint32_t kPacket = Host::kPacketMs;

class FormField : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(host.Open()); }
  void TearDown() override {
    const std::string path = host.interpreter->GetScopePath();
    // A test with hosts of its own leaves this one unstarted.
    if (!host.interpreter->IsRunning() && path != "session") {
      EXPECT_TRUE(EndedScopePath(path)) << path;
    }
  }
  void Run(const std::string& dialog, std::vector<std::pair<size_t, std::string>> digits, size_t packets = 2000) {
    for (const auto& [packet, keys] : digits)
      host.driver.DigitsAt(packet, keys);
    ASSERT_TRUE(host.Start("fields.vxml#" + dialog));
    host.driver.RunUntilIdle(packets);
  }
  Host host;
};

TEST_F(FormField, Digits) {
  struct Case {
    const char* name;
    const char* dialog;
    std::vector<std::pair<size_t, std::string>> digits;
    std::vector<std::string> logs;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"12#", "basic", {{kFirstWaitPacket, "12#"}}, {"num=12"}, {"enter number"}},
      {"digits typed while waiting", "basic", {{8, "1"}, {9, "2"}, {12, "#"}}, {"num=12"}, {"enter number"}},
      // "#" alone is no input: unhandled, the prompt plays again.
      {"# alone", "basic", {{kFirstWaitPacket, "#"}, {20, "3#"}}, {"num=3"}, {"enter number", "enter number"}},
      // The fourth digit ends the input at once; the fifth is not waited for.
      {"maximum length", "lengths", {{kFirstWaitPacket, "12345"}}, {"code=1234"}, {"code please"}},
      // After a nomatch the digits before do not count.
      {"too short, then again", "lengths", {{kFirstWaitPacket, "1#"}, {20, "56#"}}, {"nomatch=", "code=56"},
       {"code please", "code please"}},
      // A handled nomatch without reprompt ends the field without a value,
      // and it is not selected again.
      {"nomatch after time-out", "minimum", {{kFirstWaitPacket, "123"}}, {"nomatch=", "after pin=undefined"},
       {"pin please"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host fresh;
    ASSERT_TRUE(fresh.Open());
    for (const auto& [packet, keys] : c.digits)
      fresh.driver.DigitsAt(packet, keys);
    ASSERT_TRUE(fresh.Start(std::string("fields.vxml#") + c.dialog));
    fresh.driver.RunUntilIdle(2000);
    EXPECT_FALSE(fresh.interpreter->IsRunning());
    EXPECT_TRUE(EndedScopePath(fresh.interpreter->GetScopePath())) << fresh.interpreter->GetScopePath();
    EXPECT_EQ(fresh.Logs(), c.logs);
    EXPECT_EQ(fresh.HeardTexts(), c.heard);
  }
}

TEST_F(FormField, MinimumLengthTimesOutTenSecondsAfterTheLastDigit) {
  Run("minimum", {{kFirstWaitPacket, "1"}, {kFirstWaitPacket + 5, "23"}});
  const long lastDigit = long((kFirstWaitPacket + 5) * kPacket);
  // Time-out on the step at last digit + 10 s; handled on the next.
  EXPECT_EQ(host.LogClock("nomatch"), lastDigit + 10000 + long(kPacket));
}

TEST_F(FormField, NineSecondGapKeepsTheInputOpen) {
  const size_t second = kFirstWaitPacket + 9000 / kPacket;
  Run("basic", {{kFirstWaitPacket, "1"}, {second, "2"}});
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"num=12"});
  // Ten seconds of silence after the last digit end it, as a value.
  EXPECT_EQ(host.LogClock("num"), long(second * kPacket + 10000));
}

TEST_F(FormField, DigitBeforeTheFirstRenderStartsTheWaitAtClockZero) {
  ASSERT_TRUE(host.Start("clock.vxml#hundred"));
  host.interpreter->OnDTMF('1'); // the step that starts the field's wait
  host.interpreter->OnDTMF('2');
  host.driver.RunUntilIdle(100);
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"t=2"});
  EXPECT_EQ(host.LogClock("t"), 100);
}

TEST_F(FormField, PromptCountsTimeoutPropertyAndReprompts) {
  // Field n waits 1 s ("1s") and prompts again on its own; field m keeps
  // the default 10 s.
  ASSERT_TRUE(host.Start("fields.vxml#counts"));
  while (host.Heard().size() < 3 && host.driver.Packets() < 1000)
    host.driver.Run(1);
  host.driver.Run(kFirstWaitPacket);
  host.driver.DigitsAt(host.driver.Packets(), "7#");
  host.driver.RunUntilIdle(2000);
  EXPECT_EQ(host.HeardTexts(), (std::vector<std::string>{"first try", "first try", "third try", "default wait"}));
  const std::vector<Heard> heard = host.Heard();
  ASSERT_EQ(heard.size(), 4u);
  // The next playing starts a time-out (and the steps around it) after the
  // one before ended.
  EXPECT_EQ(heard[1].startMs - heard[0].endMs, 1000 + 3 * kPacket);
  EXPECT_EQ(heard[2].startMs - heard[1].endMs, 1000 + 3 * kPacket);
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{"n=7", "noinput m="}));
  EXPECT_EQ(host.LogClock("noinput m") - long(heard[3].endMs), 10000 + 3 * long(kPacket));
}

TEST_F(FormField, PromptTimeouts) {
  Run("timeouts", {});
  const std::vector<Heard> heard = host.Heard();
  ASSERT_EQ(vxmlhost::Texts(heard), (std::vector<std::string>{"short wait", "five seconds", "quarter second"}));
  // From the prompt's end: two steps to the wait, the time-out in whole
  // packets, one step to handle it.
  EXPECT_EQ(host.LogClock("noinput a") - long(heard[0].endMs), 3000 + 3 * long(kPacket));
  EXPECT_EQ(host.LogClock("noinput b") - long(heard[1].endMs), 5000 + 3 * long(kPacket));
  EXPECT_EQ(host.LogClock("noinput c") - long(heard[2].endMs), 260 + 3 * long(kPacket));
  EXPECT_EQ(host.Logs().back(), "done=");
}

TEST_F(FormField, LongestTimeoutDoesNotWrap) {
  Run("forever", {}, 500);
  EXPECT_TRUE(host.interpreter->IsRunning());
  EXPECT_TRUE(host.Logs().empty());
}

TEST_F(FormField, BargeIn) {
  host.tts->SetDuration("cut me", 1000);
  host.tts->SetDuration("cut me too", 1000);
  // A digit during "keep me" cuts nothing and is lost; one during "cut me"
  // cuts it and the barge-in prompt behind it, and is collected.
  Run("bargein", {{2, "9"}, {10, "5"}, {12, "#"}});
  EXPECT_EQ(host.Heard(), (std::vector<Heard>{{"keep me", 0, kPromptMs}, {"cut me", kPromptMs, 10 * kPacket}}));
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"x=5"});
}

TEST_F(FormField, ItemsSelectionAndTheFormsFilled) {
  Run("shared", {{kFirstWaitPacket, "1#"}, {2 * kFirstWaitPacket + 2, "2#"}});
  // q has a value from its "expr" and is never selected.
  EXPECT_EQ(host.HeardTexts(), (std::vector<std::string>{"first field", "third field"}));
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{"form filled=1,undefined", "form filled=1,2"}));
}

TEST_F(FormField, GotoNextItemRunsAnEarlierItemWhateverItsCondition) {
  Run("nextitem", {});
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{"first=", "third=", "unnamed=", "second="}));
}

} // namespace
