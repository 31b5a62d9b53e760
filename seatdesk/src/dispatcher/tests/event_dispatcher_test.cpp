// The dispatcher window: posted and sent messages, the barrier, the no-window
// path, and that every heap copy is freed whatever becomes of its message.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "dispatcher/event_dispatcher.h"
#include "msgwin/fault_injection.h"
#include "msgwin/gui_safe_wait.h"
#include "msgwin/message_queue.h"
#include "runtime/sync_point.h"
#include "runtime/trace.h"

namespace {

constexpr unsigned kEvent = EventDispatcher::kFirstMessage;
constexpr unsigned kAsk = EventDispatcher::kFirstMessage + 1;

// A heap copy as the session wrappers make them.
struct Copy {
  // Counts the Copy objects alive. SetUp zeroes it and TearDown expects it back at zero, so any
  // payload that outlives its message shows up as a leak.
  static inline std::atomic<int> live{0};
  explicit Copy(int v) : value(v) { ++live; }
  ~Copy() { --live; }
  int value;
};

// Records each handled message as a (message, value) pair: for kEvent the value is read from the
// Copy, for everything else it is the wparam.
class TestDispatcher : public EventDispatcher {
public:
  using Seen = std::pair<unsigned, std::intptr_t>;
  const char* GetClass() const override { return "TestDispatcher"; }

  std::vector<Seen> seen;
  std::function<void(std::intptr_t)> onEvent;

  // The raw pointer rides in lparam while the unique_ptr moves into the Payload, so the Copy lives
  // exactly as long as its message. Without a window PostOwned returns 0 and the payload is freed
  // on return.
  int PostCopy(int value) {
    auto copy = std::make_unique<Copy>(value);
    auto lparam = reinterpret_cast<std::intptr_t>(copy.get());
    return PostOwned(kEvent, 0, lparam, msgwin::Payload(std::move(copy)));
  }

protected:
  int OnMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam) override {
    if (message == kEvent) {
      int value = reinterpret_cast<Copy*>(lparam)->value;
      seen.emplace_back(message, value);
      if (onEvent)
        onEvent(value);
      return 1;
    }
    if (message == kAsk) {
      seen.emplace_back(message, wparam);
      // Sends of kAsk answer twice their wparam, for example 21 gives 42 and 8 gives 16, which
      // lets the send tests check that the sender got this handler's result.
      return int(wparam * 2);
    }
    seen.emplace_back(message, wparam);
    return 1;
  }
};

class EventDispatcherTest : public ::testing::Test {
protected:
  void SetUp() override { Copy::live = 0; }
  // Drains every queue first, so messages that were dropped free their copies before the leak
  // count is checked.
  void TearDown() override {
    msgwin::DispatchPending();
    EXPECT_EQ(Copy::live, 0) << "a heap copy leaked";
  }
  std::vector<TestDispatcher::Seen> Events(std::vector<int> values) {
    std::vector<TestDispatcher::Seen> out;
    for (int v : values)
      out.emplace_back(kEvent, v);
    return out;
  }
};

} // namespace

TEST_F(EventDispatcherTest, BarrierDeliversExactlyTheEventsBeforeIt) {
  PTrace::Capture trace(3);
  TestDispatcher d, other;
  ASSERT_TRUE(d.HasWindow());
  // Event 100 for the other window is interleaved on purpose, to show that the barrier pumps only
  // its own window.
  d.PostCopy(1);
  other.PostCopy(100);
  d.PostCopy(2);
  d.PostCopy(3);
  d.Sync();
  EXPECT_EQ(d.seen, Events({1, 2, 3}));
  EXPECT_TRUE(d.IsSynced());
  // Only this window is pumped: the other's event is still queued.
  EXPECT_TRUE(other.seen.empty());
  // The one message still queued is the other window's event 100. The barrier itself has been
  // consumed.
  EXPECT_EQ(msgwin::PostedCount(), 1u);
  EXPECT_TRUE(trace.Contains("INFO\tTestDispatcher synced"));
  msgwin::DispatchPending();
  EXPECT_EQ(other.seen, Events({100}));
}

TEST_F(EventDispatcherTest, BarrierMessageWithAnotherValueIsOrdinary) {
  // Only kSyncValue makes WM_DISPATCH_SYNC a barrier. Its neighbours, its negation and zero reach
  // OnMessage's default branch, which returns 1 to the send at 685.
  for (std::intptr_t wparam : {std::intptr_t(0), std::intptr_t(12345677), std::intptr_t(12345679),
                               std::intptr_t(-12345678)}) {
    SCOPED_TRACE(wparam);
    TestDispatcher d;
    d.Post(EventDispatcher::WM_DISPATCH_SYNC, wparam, 0, 0);
    EXPECT_EQ(d.Post(EventDispatcher::WM_DISPATCH_SYNC, wparam, 0, 1), 1);
    d.PostCopy(1);
    d.Sync();
    EXPECT_EQ(d.seen, (std::vector<TestDispatcher::Seen>{{EventDispatcher::WM_DISPATCH_SYNC, wparam},
                                                         {EventDispatcher::WM_DISPATCH_SYNC, wparam},
                                                         {kEvent, 1}}));
  }
}

TEST_F(EventDispatcherTest, PostsAfterTheBarrierAreFreedNotDelivered) {
  TestDispatcher d;
  d.PostCopy(1);
  // After the barrier m_synced stays 1, so WindowProc drops every later message. The posts still
  // queue and return 1, and their copies stay alive until dispatching frees them.
  d.Sync();
  std::thread network([&] {
    for (int i = 0; i < 50; ++i)
      EXPECT_EQ(d.PostCopy(i), 1);
  });
  network.join();
  EXPECT_EQ(Copy::live, 50);
  // Sends now return 0 as well, because WindowProc answers 0 without calling OnMessage.
  EXPECT_EQ(d.Post(kAsk, 5, 0, 1), 0);
  msgwin::DispatchPending();
  EXPECT_EQ(Copy::live, 0);
  EXPECT_EQ(d.seen, Events({1}));
}

TEST_F(EventDispatcherTest, CopiesStillQueuedWhenTheDispatcherGoesAreFreed) {
  auto d = std::make_unique<TestDispatcher>();
  for (int i = 0; i < 5; ++i)
    d->PostCopy(i);
  EXPECT_EQ(Copy::live, 5);
  // Destroying the dispatcher destroys its window, and the five queued messages go with it, copies
  // freed.
  d.reset();
  EXPECT_EQ(Copy::live, 0);
  EXPECT_EQ(msgwin::PostedCount(), 0u);
}

TEST_F(EventDispatcherTest, WithoutAWindowPostsAreFreedAndSendsReturnZero) {
  PTrace::Capture trace(3);
  // Window creation fails only while this is set, so the constructor logs the error and leaves
  // m_window at 0.
  msgwin::fault::FailWindowCreation(true);
  TestDispatcher d;
  msgwin::fault::FailWindowCreation(false);
  EXPECT_FALSE(d.HasWindow());
  EXPECT_TRUE(trace.Contains("ERR\tEventSink::CreateSink\tFailed to create sink"));
  EXPECT_EQ(d.PostCopy(1), 0);
  EXPECT_EQ(Copy::live, 0);
  EXPECT_EQ(d.Post(kEvent + 5, 0, 0, 0), 0);
  EXPECT_EQ(d.Post(kAsk, 5, 0, 1), 0);
  std::thread network([&] { EXPECT_EQ(d.Post(kAsk, 5, 0, 1), 0); });
  network.join();
  // Returns instead of waiting for a barrier that cannot be queued.
  d.Sync();
  EXPECT_TRUE(d.seen.empty());
}

TEST_F(EventDispatcherTest, ABarrierThatCannotCompleteIsNotReportedAsSynced) {
  // The window goes away before the barrier is queued, or inside a handler
  // while the barrier is still behind it.
  for (bool inHandler : {false, true}) {
    SCOPED_TRACE(inHandler);
    PTrace::Capture trace(3);
    TestDispatcher d;
    d.PostCopy(1);
    d.PostCopy(2);
    if (inHandler)
      d.onEvent = [&](std::intptr_t) { msgwin::DestroyWindow(d.GetWindow()); };
    else
      msgwin::DestroyWindow(d.GetWindow());
    d.Sync();
    EXPECT_FALSE(d.IsSynced());
    EXPECT_EQ(d.seen, Events(inHandler ? std::vector<int>{1} : std::vector<int>{}));
    EXPECT_FALSE(trace.Contains("synced"));
    EXPECT_TRUE(trace.Contains("WARN\tTestDispatcher sync given up, the window is gone"));
  }
}

TEST_F(EventDispatcherTest, SecondDispatcherReusesTheRegisteredClass) {
  // At level 0 any registration or creation error would be captured, so an empty trace shows the
  // second dispatcher found the class already registered.
  PTrace::Capture trace(0);
  TestDispatcher first, second;
  EXPECT_TRUE(first.HasWindow());
  EXPECT_TRUE(second.HasWindow());
  EXPECT_NE(first.GetWindow(), second.GetWindow());
  EXPECT_EQ(msgwin::GetWindowClass(second.GetWindow()), "YMPDISPATCH");
  EXPECT_TRUE(trace.Lines().empty());
}

TEST_F(EventDispatcherTest, SendOnTheGuiThreadIsDirect) {
  TestDispatcher d;
  d.PostCopy(1);
  // A send from the GUI thread runs the handler inline, ahead of the queued event 1. Sync then
  // drains that event, so nothing leaks.
  EXPECT_EQ(d.Post(kAsk, 21, 0, 1), 42);
  EXPECT_EQ(d.seen, (std::vector<TestDispatcher::Seen>{{kAsk, 21}}));
  d.Sync();
}

TEST_F(EventDispatcherTest, SendFromAWorkerBlocksUntilTheGuiThreadAnswers) {
  TestDispatcher d;
  std::atomic<bool> returned{false};
  int result = 0;
  std::thread network([&] {
    result = d.Post(kAsk, 8, 0, 1);
    returned = true;
  });
  // The worker is blocked inside Post until the GUI thread dispatches its send, so it has not
  // returned yet.
  ASSERT_TRUE(msgwin::WaitForMessage(10000));
  EXPECT_FALSE(returned);
  msgwin::DispatchPending();
  network.join();
  EXPECT_EQ(result, 16);
}

TEST_F(EventDispatcherTest, SendIsAnsweredWhileTheBarrierDrains) {
  // A worker's send arrives while the barrier drains: it is answered between
  // two events, ahead of those still queued, and its sender gets the result.
  TestDispatcher d;
  rt::SyncPoint queued;
  int result = 0;
  std::thread network;
  d.onEvent = [&](std::intptr_t value) {
    if (value != 1)
      return;
    // The waker fires once the worker's send has been queued. Waiting for it inside the first
    // event's handler guarantees the send arrives while the barrier is still draining, ahead of
    // event 2.
    msgwin::SetWaker([&queued] { queued.Signal(); });
    network = std::thread([&] { result = d.Post(kAsk, 3, 0, 1); });
    queued.Wait();
    msgwin::SetWaker({});
  };
  d.PostCopy(1);
  d.PostCopy(2);
  d.Sync();
  network.join();
  EXPECT_EQ(result, 6);
  EXPECT_EQ(d.seen, (std::vector<TestDispatcher::Seen>{{kEvent, 1}, {kAsk, 3}, {kEvent, 2}}));
}

TEST_F(EventDispatcherTest, SendIsAnsweredWhileTheGuiThreadWaitsOnALock) {
  // The network thread holds a lock while it sends; the GUI thread, inside
  // the barrier's drain, wants that lock.
  TestDispatcher d;
  std::mutex sessionLock;
  rt::SyncPoint locked;
  int result = 0;
  std::thread network;
  d.onEvent = [&](std::intptr_t) {
    network = std::thread([&] {
      std::lock_guard<std::mutex> hold(sessionLock);
      locked.Signal();
      result = d.Post(kAsk, 4, 0, 1);
    });
    locked.Wait();
    // The worker holds sessionLock while it waits for its send to be answered. ServingLock answers
    // that send while it waits for the lock, so the worker returns 8, releases the lock, and the
    // handler gets it instead of deadlocking.
    msgwin::ServingLock<std::mutex> lock(sessionLock);
  };
  d.PostCopy(1);
  d.Sync();
  network.join();
  EXPECT_EQ(result, 8);
  EXPECT_EQ(d.seen, (std::vector<TestDispatcher::Seen>{{kEvent, 1}, {kAsk, 4}}));
}

TEST_F(EventDispatcherTest, NoCopyLeaksWhileNetworkThreadsPostThroughTheBarrier) {
  // Posting goes on before, during and after the barrier and the destruction.
  for (int round = 0; round < 20; ++round) {
    auto d = std::make_unique<TestDispatcher>();
    std::atomic<bool> stop{false};
    std::atomic<TestDispatcher*> target{d.get()};
    std::vector<std::thread> network;
    for (int t = 0; t < 3; ++t)
      network.emplace_back([&] {
        // Each of the three threads posts through target until stop is set, so posts race with the
        // drain before the barrier, the barrier itself and the drop after it.
        for (int i = 0; !stop; ++i) {
          TestDispatcher* p = target.load();
          if (p)
            p->PostCopy(i);
        }
      });
    msgwin::DispatchPending(100);
    d->Sync();
    msgwin::DispatchPending(100);
    // Posting stops and every thread is joined before target is cleared and the dispatcher
    // destroyed. TearDown then checks that all copies from the twenty rounds were freed.
    stop = true;
    for (auto& t : network)
      t.join();
    target = nullptr;
    d.reset();
  }
}
