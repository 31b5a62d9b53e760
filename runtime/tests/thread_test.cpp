/*
 * Tests PThread and rt::SyncPoint. A PThread is created suspended, runs Main under its given name
 * only after Resume, is unregistered when destroyed, even when it never ran, and may delete itself
 * from Main. FlagThread waits on its own SyncPoint so the test decides when Main finishes.
 * SyncPoint keeps at most one pending signal, and its timed waits run on rt::TestClock.
 */
#include "runtime/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <thread>

#include "runtime/sync_point.h"
#include "runtime/tick.h"

namespace {

class FlagThread : public PThread {
public:
  explicit FlagThread(std::string name = "Flagger") : PThread(NoAutoDelete, NormalPriority, std::move(name)) {}
  // Waits here so that the thread cannot outlive the members Main still uses.
  ~FlagThread() override { WaitForTermination(); }
  std::atomic<bool> ran{false};
  std::string seenName;
  rt::SyncPoint release;

protected:
  void Main() override {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seenName = buf;
    release.Wait(5000);
    ran = true;
  }
};

TEST(Thread, RunsMainOnlyAfterResumeUnderItsName) {
  FlagThread t("NamedWorker");
  EXPECT_NE(t.GetThreadId(), 0); // known while still suspended
  // The thread has not been resumed, so a short wait must time out.
  EXPECT_FALSE(t.WaitForTermination(20));
  EXPECT_FALSE(t.ran);
  t.Resume();
  t.release.Signal();
  t.WaitForTermination();
  EXPECT_TRUE(t.ran);
  EXPECT_TRUE(t.IsTerminated());
  EXPECT_EQ(t.seenName, "NamedWorker");
}

TEST(Thread, NeverResumedThreadIsDestroyedWithoutRunning) {
  class Never : public PThread {
  public:
    Never() : PThread(NoAutoDelete) {}
    ~Never() override {}
    void Main() override { ADD_FAILURE() << "ran"; }
  };
  // An equal count afterwards shows that destruction unregistered a thread that never ran.
  int before = PThread::RegisteredCount();
  { Never n; }
  EXPECT_EQ(PThread::RegisteredCount(), before);
}

TEST(Thread, MainMayDeleteItsOwnObject) {
  // Static, so that a thread outliving a failed wait still has it; set
  // here, so that each repeat in one process counts from zero.
  static std::atomic<int> done;
  done = 0;
  class SelfDeleting : public PThread {
  public:
    SelfDeleting() : PThread(NoAutoDelete) {}
    void Main() override { delete this; }
    ~SelfDeleting() override { ++done; }
  };
  int before = PThread::RegisteredCount();
  for (int i = 0; i < 10; ++i)
    (new SelfDeleting)->Resume();
  uint32_t start = rt::Tick();
  // The poll is bounded at 5000 ticks, so a thread that never finishes fails the test instead of
  // hanging it.
  while ((done < 10 || PThread::RegisteredCount() != before) && rt::Tick() - start < 5000)
    PThread::Sleep(1);
  EXPECT_EQ(done, 10);
  EXPECT_EQ(PThread::RegisteredCount(), before);
}

TEST(SyncPoint, SignalsWithoutAWaiterCountAsOne) {
  rt::SyncPoint p;
  p.Signal();
  p.Signal();
  // Two signals with no waiter collapse into one: the first Wait(0) succeeds and the second does
  // not.
  EXPECT_TRUE(p.Wait(0));
  EXPECT_FALSE(p.Wait(0));
}

TEST(SyncPoint, TimedWaitFollowsTheTestClock) {
  rt::TestClock clock;
  rt::SyncPoint p;
  std::atomic<int> result{-1};
  // The result 0 means the wait timed out on the test clock rather than being signalled.
  std::thread waiter([&] { result = p.Wait(600000) ? 1 : 0; });
  // Lets the waiter start; the loop below keeps advancing the clock whether or not it is already
  // waiting.
  PThread::Sleep(0);
  while (result == -1)
    clock.Advance(100000); // ten minutes pass in a few real milliseconds
  waiter.join();
  EXPECT_EQ(result, 0);
}

} // namespace
