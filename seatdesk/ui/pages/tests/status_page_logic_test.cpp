// The status bar's texts and the online clock, ticks fed by the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pages/status_page_logic.h"
#include "protocol/ymp_enums.h"

namespace {

using ui::StatusPageLogic;
using Change = StatusPageLogic::ClockChange;

// Seconds in one day; the online text wraps at this count, so kDay itself reads as zero hours,
// zero minutes, zero seconds.
constexpr uint64_t kDay = 24 * 3600;

// Calls Tick the given number of times and returns the text of the last call, so a test can jump
// the clock forward by a whole day in one step.
std::string TicksText(StatusPageLogic& logic, uint64_t ticks) {
  std::string text;
  for (uint64_t i = 0; i < ticks; ++i)
    text = logic.Tick();
  return text;
}

// The initial online text has no blank before the seconds, while every text from OnlineText or
// Tick has one, as in "0分钟 1秒".
TEST(StatusPageLogic, InitialTextsHaveNoBlankAfterTheMinutes) {
  const auto texts = StatusPageLogic::InitialTexts("8001");
  EXPECT_EQ(texts[StatusPageLogic::kPartAgent], "座席号：8001");
  EXPECT_EQ(texts[StatusPageLogic::kPartInbound], "呼入电话：0");
  EXPECT_EQ(texts[StatusPageLogic::kPartOutbound], "呼出电话：0");
  EXPECT_EQ(texts[StatusPageLogic::kPartOnline], "在线时间：0小时0分钟0秒");
  EXPECT_EQ(texts[StatusPageLogic::kPartVersion], "版本号：1.0.21");
  EXPECT_EQ(StatusPageLogic::InboundText(12), "呼入电话：12");
  EXPECT_EQ(StatusPageLogic::OutboundText(3), "呼出电话：3");
}

// OnlineText shows the seconds modulo a day and never the days: 3 * kDay + 10 * 3600 + 5 reads as
// 10 hours, 0 minutes, 5 seconds.
TEST(StatusPageLogic, TickTextIsATimeOfDay) {
  struct Case {
    uint64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {1, "在线时间：0小时0分钟 1秒"},
      {59, "在线时间：0小时0分钟 59秒"},
      {60, "在线时间：0小时1分钟 0秒"},
      {3600 + 61, "在线时间：1小时1分钟 1秒"},
      {kDay - 1, "在线时间：23小时59分钟 59秒"},
      {kDay, "在线时间：0小时0分钟 0秒"},
      {kDay + 3600 + 60 + 1, "在线时间：1小时1分钟 1秒"},
      {3 * kDay + 10 * 3600 + 5, "在线时间：10小时0分钟 5秒"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StatusPageLogic::OnlineText(c.seconds), c.text) << c.seconds;
}

// One tick, then kDay + 3600 + 60 more, makes kDay + 3661 seconds. The text wraps to 1 hour, 1
// minute, 1 second, but OnlineSeconds keeps the full count.
TEST(StatusPageLogic, FirstTickAndADayLaterCounted) {
  StatusPageLogic logic;
  EXPECT_EQ(logic.Tick(), "在线时间：0小时0分钟 1秒");
  EXPECT_EQ(TicksText(logic, kDay + 3600 + 60), "在线时间：1小时1分钟 1秒");
  EXPECT_EQ(logic.OnlineSeconds(), kDay + 3600 + 60 + 1);
}

// Each step gives a presence, the ClockChange OnPresence must return, and whether the clock runs
// afterwards. Idle arms a stopped clock and busy stops a running one; every other presence, 0
// included, changes nothing.
TEST(StatusPageLogic, IdleArmsOnceBusyStopsOthersLeaveTheClock) {
  struct Step {
    int presence;
    Change change;
    bool running;
  };
  // Logged in busy: nothing runs until the agent goes idle.
  const Step steps[] = {
      {e_subState_busy, Change::e_none, false},
      {e_subState_phone, Change::e_none, false},
      {e_subState_normal, Change::e_arm, true},
      // A second idle notice keeps the running second.
      {e_subState_normal, Change::e_none, true},
      {e_subState_phone, Change::e_none, true},
      {e_subState_away, Change::e_none, true},
      {0, Change::e_none, true},
      {e_subState_busy, Change::e_stop, false},
      {e_subState_busy, Change::e_none, false},
      {e_subState_normal, Change::e_arm, true},
  };
  StatusPageLogic logic;
  int index = 0;
  for (const auto& step : steps) {
    EXPECT_EQ(logic.OnPresence(step.presence), step.change) << "step " << index;
    EXPECT_EQ(logic.ClockRunning(), step.running) << "step " << index;
    ++index;
  }
}

// Busy stops the clock without resetting it: five ticks, a stop and a re-arm make the next tick
// read 6 seconds.
TEST(StatusPageLogic, IdleAgainContinuesFromThePreviousCount) {
  StatusPageLogic logic;
  ASSERT_EQ(logic.OnPresence(e_subState_normal), Change::e_arm);
  TicksText(logic, 5);
  ASSERT_EQ(logic.OnPresence(e_subState_busy), Change::e_stop);
  ASSERT_EQ(logic.OnPresence(e_subState_normal), Change::e_arm);
  EXPECT_EQ(logic.Tick(), "在线时间：0小时0分钟 6秒");
}

} // namespace
