// The wx backend: the wx event loop drains the message windows' queue.
// Runs under a headless X server.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "msgwin/gui_safe_wait.h"
#include "msgwin/message_window.h"
#include "msgwin/wx_loop.h"
#include "runtime/sync_point.h"
#include "runtime/tick.h"

using namespace msgwin;

// GTK, GLib and D-Bus keep process-lifetime allocations that the leak checker
// reports; our own code is not covered by these.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libatk\n";
}

namespace {

class WxEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "msgwin_wx_loop_test";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no X display (run under xvfb-run)";
    wxTheApp->CallOnInit();
  }
  void TearDown() override { wxEntryCleanup(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

const char* const kClass = "MSGWIN_WX_TEST";

// Runs the wx loop until `exit` is asked or a real-time guard (a hang, not a
// timing check) fires.
bool RunWxLoop(wxGUIEventLoop& loop) {
  bool guardFired = false;
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    guardFired = true;
    loop.ScheduleExit();
  });
  guard.StartOnce(20000);
  loop.Run();
  return !guardFired;
}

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
  Post(a, kUserMessage, -1, 0);
  WxLoopBackend backend;
  LResult answer = 0;
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i)
      Post(i % 2 ? a : b, kUserMessage, i, 0);
    answer = Send(a, kUserMessage + 1, 41, 0);
    Post(b, kUserMessage + 2, 0, 0);
  });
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
    if (msg == kTimerMessage && wp == 9 && ++fired == 2)
      loop.ScheduleExit();
    return LResult(1);
  });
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
