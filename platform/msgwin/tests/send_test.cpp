// Sends: inline on the owner, blocking elsewhere, served ahead of posted
// records, and served while the GUI thread waits on a lock or an event.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "msgwin/gui_safe_wait.h"
#include "msgwin/message_queue.h"
#include "msgwin/message_window.h"
#include "runtime/sync_point.h"
#include "runtime/tick.h"

using namespace msgwin;

namespace {

const char* const kClass = "MSGWIN_SEND_TEST";
constexpr unsigned kAsk = kUserMessage + 1;
constexpr unsigned kEvent = kUserMessage + 2;

class SendTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterWindowClass(kClass);
    m_window = CreateWindow(kClass, [this](unsigned msg, WParam wp, LParam) {
      m_log.push_back(msg == kAsk ? "ask" + std::to_string(wp) : "event" + std::to_string(wp));
      m_handlerThread = std::this_thread::get_id();
      return msg == kAsk ? LResult(wp * 2) : LResult(1);
    });
  }
  void TearDown() override { DestroyWindow(m_window); }

  WindowHandle m_window = 0;
  std::vector<std::string> m_log;
  std::thread::id m_handlerThread;
};

} // namespace

TEST_F(SendTest, SendOnTheOwnerThreadRunsTheHandlerDirectly) {
  Post(m_window, kEvent, 1, 0);
  EXPECT_EQ(Send(m_window, kAsk, 21, 0), 42);
  // Inline: ahead of the queued record, which is still waiting.
  EXPECT_EQ(m_log, (std::vector<std::string>{"ask21"}));
  EXPECT_EQ(PostedCount(), 1u);
  DispatchPending();
}

TEST_F(SendTest, SendFromAWorkerBlocksUntilTheOwnerAnswers) {
  std::atomic<bool> returned{false};
  LResult result = 0;
  std::thread worker([&] {
    result = Send(m_window, kAsk, 50, 0);
    returned = true;
  });
  // The request is waiting in our queue; nobody has served it yet.
  ASSERT_TRUE(WaitForMessage(10000));
  EXPECT_FALSE(returned);
  EXPECT_EQ(ServeSends(), 1u);
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(result, 100);
  EXPECT_EQ(m_handlerThread, std::this_thread::get_id());
}

TEST_F(SendTest, SendsAreServedBeforePostedRecords) {
  for (int i = 0; i < 3; ++i)
    Post(m_window, kEvent, i, 0);
  rt::SyncPoint arrived;
  SetWaker([&arrived] { arrived.Signal(); });
  std::thread worker([&] { Send(m_window, kAsk, 7, 0); });
  arrived.Wait();
  SetWaker({});
  DispatchPending();
  worker.join();
  EXPECT_EQ(m_log, (std::vector<std::string>{"ask7", "event0", "event1", "event2"}));
}

TEST_F(SendTest, SendIsAnsweredInsideAHandlerThatWaits) {
  // While handling a posted record the owner waits for a worker's send:
  // it is answered there, ahead of the records still queued.
  rt::SyncPoint answered;
  std::thread worker;
  WindowHandle w = CreateWindow(kClass, [&](unsigned, WParam, LParam) {
    worker = std::thread([&] {
      if (Send(m_window, kAsk, 9, 0) == 18)
        answered.Signal();
    });
    EXPECT_TRUE(WaitServingSends(answered, 10000));
    return LResult(1);
  });
  Post(w, kEvent, 0, 0);
  Post(m_window, kEvent, 1, 0);
  DispatchPending();
  worker.join();
  EXPECT_EQ(m_log, (std::vector<std::string>{"ask9", "event1"}));
  DestroyWindow(w);
}

TEST_F(SendTest, SendIsAnsweredWhileTheOwnerWaitsOnALock) {
  // A worker holds a lock while it sends; the owner wants the same lock.
  std::mutex shared;
  rt::SyncPoint locked;
  LResult result = 0;
  std::thread worker([&] {
    std::lock_guard<std::mutex> hold(shared);
    locked.Signal();
    result = Send(m_window, kAsk, 4, 0);
  });
  locked.Wait();
  {
    ServingLock<std::mutex> lock(shared);
    EXPECT_EQ(m_log, (std::vector<std::string>{"ask4"}));
  }
  worker.join();
  EXPECT_EQ(result, 8);
}

TEST_F(SendTest, SendIsAnsweredWhileTheOwnerWaitsOnAnEvent) {
  rt::SyncPoint answered;
  std::thread worker([&] {
    if (Send(m_window, kAsk, 3, 0) == 6)
      answered.Signal();
  });
  EXPECT_TRUE(WaitServingSends(answered));
  worker.join();
}

TEST_F(SendTest, GuiSafeWaitTimesOutOnTheTestClock) {
  rt::TestClock clock;
  rt::SyncPoint never, started;
  std::atomic<bool> done{false};
  std::atomic<bool> result{true};
  // The waiting thread owns no windows: the wait works all the same.
  std::thread waiter([&] {
    started.Signal();
    result = WaitServingSends(never, 5000);
    done = true;
  });
  started.Wait();
  uint32_t advanced = 0;
  while (!done) {
    clock.Advance(100);
    advanced += 100;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_GE(advanced, 5000u);
}

TEST_F(SendTest, SendToAGoneWindowOrEndedThreadReturnsZero) {
  EXPECT_EQ(Send(0, kAsk, 1, 0), 0);
  // Window owned by a thread that ends with the request still waiting.
  std::atomic<WindowHandle> w{0};
  rt::SyncPoint created;
  std::thread gui([&] {
    w = CreateWindow(kClass, [](unsigned, WParam, LParam) { return LResult(99); });
    created.Signal();
    WaitForMessage();
    // Ends without serving.
  });
  created.Wait();
  EXPECT_EQ(Send(w, kAsk, 1, 0), 0);
  gui.join();
}

TEST_F(SendTest, TwoGuiThreadsSendingToEachOtherDoNotDeadlock) {
  // Each thread, while blocked in its own send, serves the other's.
  std::atomic<WindowHandle> other{0};
  rt::SyncPoint ready, go;
  std::atomic<LResult> fromOther{0};
  std::atomic<bool> mainDone{false};
  std::thread gui2([&] {
    other = CreateWindow(kClass, [](unsigned, WParam wp, LParam) { return LResult(wp + 1000); });
    ready.Signal();
    go.Wait();
    fromOther = Send(m_window, kAsk, 5, 0);
    WaitServingSends([&] { return mainDone.load(); }, 10000);
    DestroyWindow(other);
  });
  ready.Wait();
  go.Signal();
  EXPECT_EQ(Send(other, kAsk, 1, 0), 1001);
  mainDone = true;
  // Our send may have returned before gui2's reached us: serve it now.
  WaitServingSends([&] { return fromOther != 0; }, 10000);
  gui2.join();
  EXPECT_EQ(fromOther, 10);
}
