// The wx backend: the wx event loop drains the message windows' queue.
// Runs under a headless X server.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "msgwin/gui_safe_wait.h"
#include "msgwin/message_window.h"
#include "msgwin/testing/wx_test_loop.h"
#include "msgwin/wx_loop.h"
#include "runtime/sync_point.h"
#include "runtime/tick.h"

using namespace msgwin;


namespace {

using msgwin::wxtest::RunWxLoop;

const char* const kClass = "MSGWIN_WX_TEST";

// Windows are created on the test thread, which also runs the wx loop, so every handler is
// expected to run on that thread.
class WxLoopTest : public ::testing::Test {
protected:
  void SetUp() override { RegisterWindowClass(kClass); }
};

} // namespace

TEST_F(WxLoopTest, PostsAndSendsFromAWorkerArriveInOrderOnTheGuiThread) {
  wxGUIEventLoop loop;
  // Posted before the backend exists: delivered once it does.
  std::vector<int> seen;
  const auto gui = std::this_thread::get_id();
  bool allOnGui = true;
  // handler(tag) records tag * 10000 + wParam for user messages. It answers kUserMessage + 1 with
  // wp + 1 and exits the loop on kUserMessage + 2. allOnGui turns false if any call runs on
  // another thread.
  auto handler = [&](int tag) {
    return [&, tag](unsigned msg, WParam wp, LParam) {
      allOnGui = allOnGui && std::this_thread::get_id() == gui;
      if (msg == kUserMessage)
        seen.push_back(tag * 10000 + int(wp));
      if (msg == kUserMessage + 1)
        return LResult(wp + 1);
      if (msg == kUserMessage + 2)
        loop.ScheduleExit();
      return LResult(1);
    };
  };
  WindowHandle a = CreateWindow(kClass, handler(1));
  WindowHandle b = CreateWindow(kClass, handler(2));
  // wParam -1 makes this record seen[0] == 10000 - 1, ahead of all of the worker's posts.
  Post(a, kUserMessage, -1, 0);
  WxLoopBackend backend;
  LResult answer = 0;
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i)
      Post(i % 2 ? a : b, kUserMessage, i, 0);
    answer = Send(a, kUserMessage + 1, 41, 0);
    // The exit request is posted after the send has returned, so it queues behind all 2000 posts.
    // The loop ends only once they are handled.
    Post(b, kUserMessage + 2, 0, 0);
  });
  // False would mean the hang guard fired rather than the handler ending the loop.
  EXPECT_TRUE(RunWxLoop(loop));
  worker.join();
  EXPECT_TRUE(allOnGui);
  EXPECT_EQ(answer, 42);
  ASSERT_EQ(seen.size(), 2001u);
  EXPECT_EQ(seen[0], 10000 - 1);
  for (int i = 0; i < 2000; ++i)
    EXPECT_EQ(seen[i + 1], (i % 2 ? 10000 : 20000) + i);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(WxLoopTest, SendIsAnsweredWhileAWxHandlerWaitsOnALock) {
  wxGUIEventLoop loop;
  WxLoopBackend backend;
  WindowHandle w = CreateWindow(kClass, [](unsigned, WParam wp, LParam) { return LResult(wp * 3); });
  std::mutex shared;
  rt::SyncPoint locked;
  LResult answer = 0;
  std::thread worker;
  // A wx event (not ours) whose handler wants the lock the worker holds
  // while it sends.
  wxTheApp->CallAfter([&] {
    // The worker holds shared until its Send returns. The ServingLock below must therefore answer
    // the send (5 * 3 = 15) while it waits, or neither side could go on.
    worker = std::thread([&] {
      std::lock_guard<std::mutex> hold(shared);
      locked.Signal();
      answer = Send(w, kUserMessage, 5, 0);
    });
    locked.Wait();
    ServingLock<std::mutex> lock(shared);
    loop.ScheduleExit();
  });
  EXPECT_TRUE(RunWxLoop(loop));
  worker.join();
  EXPECT_EQ(answer, 15);
  DestroyWindow(w);
}

TEST_F(WxLoopTest, TimersFireFromTheWxLoopOnTheTestClock) {
  rt::TestClock clock;
  wxGUIEventLoop loop;
  WxLoopBackend backend;
  int fired = 0;
  WindowHandle w = CreateWindow(kClass, [&](unsigned msg, WParam wp, LParam) {
    // The loop exits only on the second firing of timer 9, so the timer must re-arm after firing
    // once.
    if (msg == kTimerMessage && wp == 9 && ++fired == 2)
      loop.ScheduleExit();
    return LResult(1);
  });
  // The ticker moves the test clock 5000 ms every 2 real ms. Each 60000 ms period takes 12 steps,
  // so two firings need about 48 ms of real time.
  ASSERT_TRUE(SetTimer(w, 9, 60000));
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      clock.Advance(5000);
    }
  });
  EXPECT_TRUE(RunWxLoop(loop));
  stop = true;
  ticker.join();
  EXPECT_EQ(fired, 2);
  DestroyWindow(w);
}
