// Window timers on the test clock.
#include <gtest/gtest.h>

#include <vector>

#include "msgwin/message_queue.h"
#include "msgwin/message_window.h"
#include "runtime/tick.h"

using namespace msgwin;

namespace {

// Each test owns a TestClock, and the timers below are measured on it. The handler logs the wParam
// of timer messages and the negated number of any other message, so both kinds can be checked in
// one list.
class TimerTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterWindowClass("MSGWIN_TIMER_TEST");
    m_window = CreateWindow("MSGWIN_TIMER_TEST", [this](unsigned msg, WParam wp, LParam) {
      m_seen.push_back(msg == kTimerMessage ? int(wp) : -int(msg));
      return LResult(1);
    });
  }
  void TearDown() override { DestroyWindow(m_window); }

  rt::TestClock m_clock;
  WindowHandle m_window = 0;
  std::vector<int> m_seen;
};

} // namespace

TEST_F(TimerTest, FiresWhenDueOnceEvenIfLate) {
  ASSERT_TRUE(SetTimer(m_window, 7, 1000));
  EXPECT_EQ(NextTimerDelay(), 1000u);
  // 999 of the 1000 ms have passed, so the timer is not due yet and the dispatch leaves m_seen
  // empty.
  m_clock.Advance(999);
  DispatchPending();
  EXPECT_TRUE(m_seen.empty());
  m_clock.Advance(1);
  DispatchPending();
  EXPECT_EQ(m_seen, (std::vector<int>{7}));
  // Three periods late: one tick, then the next a full period later.
  m_clock.Advance(3000);
  DispatchPending();
  // The second dispatch adds nothing, so the late timer left no catch-up ticks queued.
  DispatchPending();
  EXPECT_EQ(m_seen, (std::vector<int>{7, 7}));
  // The next delay is a full 1000 ms again, counted from the late tick rather than the missed
  // schedule.
  EXPECT_EQ(NextTimerDelay(), 1000u);
}

TEST_F(TimerTest, PostedRecordsGoFirstAndKillStops) {
  SetTimer(m_window, 1, 100);
  SetTimer(m_window, 2, 300);
  m_clock.Advance(300);
  Post(m_window, kUserMessage, 0, 0);
  DispatchPending();
  // At 300 ms both timers are due. The posted record is dispatched first, then timer 1, then timer
  // 2.
  EXPECT_EQ(m_seen, (std::vector<int>{-int(kUserMessage), 1, 2}));
  EXPECT_TRUE(KillTimer(m_window, 1));
  // A second kill of the same id finds nothing to stop and reports false.
  EXPECT_FALSE(KillTimer(m_window, 1));
  m_clock.Advance(300);
  DispatchPending();
  // After another 300 ms only timer 2 fires, and only once.
  EXPECT_EQ(m_seen, (std::vector<int>{-int(kUserMessage), 1, 2, 2}));
}

TEST_F(TimerTest, WaitForMessageWakesForATimer) {
  SetTimer(m_window, 3, 50);
  // Nothing is due yet, so a zero wait returns false. After 50 ms the due timer alone makes the
  // wait succeed.
  EXPECT_FALSE(WaitForMessage(0));
  m_clock.Advance(50);
  EXPECT_TRUE(WaitForMessage(0));
}

TEST_F(TimerTest, DestroyedWindowTakesItsTimers) {
  SetTimer(m_window, 4, 10);
  DestroyWindow(m_window);
  // Destroying the window removed its timer from the schedule, and a new timer on the dead handle
  // is refused.
  EXPECT_FALSE(NextTimerDelay().has_value());
  EXPECT_FALSE(SetTimer(m_window, 4, 10));
}
