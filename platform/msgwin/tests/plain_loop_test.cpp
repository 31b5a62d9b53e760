// The plain loop: runs until quit, serving posts and sends from workers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "msgwin/message_window.h"
#include "msgwin/plain_loop.h"
#include "runtime/tick.h"

using namespace msgwin;

// The worker posts 1000 user messages and then sends kUserMessage + 1 with wParam 41. The handler
// answers wp + 1, so the answer is 42 only if this thread's Run served the send. Quit from the
// worker is what ends Run.
TEST(PlainLoopTest, RunsPostsAndSendsUntilQuit) {
  RegisterWindowClass("MSGWIN_LOOP_TEST");
  PlainLoop loop;
  int posted = 0;
  WindowHandle w = CreateWindow("MSGWIN_LOOP_TEST", [&](unsigned msg, WParam wp, LParam) {
    if (msg == kUserMessage)
      ++posted;
    return LResult(wp + 1);
  });
  LResult answer = 0;
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i)
      Post(w, kUserMessage, 0, 0);
    answer = Send(w, kUserMessage + 1, 41, 0);
    loop.Quit();
  });
  loop.Run();
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(posted, 1000);
  DestroyWindow(w);
}

TEST(PlainLoopTest, RunUntilStopsAtTheConditionOrTheTimeOut) {
  rt::TestClock clock;
  RegisterWindowClass("MSGWIN_LOOP_TEST");
  PlainLoop loop;
  int timerCalls = 0;
  WindowHandle w = CreateWindow("MSGWIN_LOOP_TEST", [&](unsigned msg, WParam, LParam) {
    if (msg == kTimerMessage)
      ++timerCalls;
    return LResult(1);
  });
  SetTimer(w, 1, 100);
  std::atomic<bool> stop{false};
  // Each real millisecond the ticker moves the test clock 100 ms, one period of the timer, so the
  // timer keeps coming due while RunUntil waits.
  std::thread ticker([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      clock.Advance(100);
    }
  });
  // True is expected once three timer calls are counted, long before the 1000000 ms limit on the
  // test clock.
  EXPECT_TRUE(loop.RunUntil([&] { return timerCalls == 3; }, 1000000));
  stop = true;
  ticker.join();
  // With a condition that never holds and a zero time-out, RunUntil gives up at once and returns
  // false.
  EXPECT_FALSE(loop.RunUntil([] { return false; }, 0));
  DestroyWindow(w);
}
