#include "runtime/pooled_thread.h"

#include <gtest/gtest.h>

#include "testsupport/eventually.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "runtime/thread_pool.h"
#include "runtime/trace.h"

namespace {

using namespace std::chrono_literals;

using testsupport::Eventually;

// Runs `call` on its own thread; false when it has not returned within the
// wait. A call that hangs is left behind (with whatever it uses) so that the
// test fails instead of hanging with it.
bool ReturnsInTime(std::function<void()> call) {
  auto returned = std::make_shared<std::atomic<bool>>(false);
  std::thread caller([call = std::move(call), returned] {
    call();
    *returned = true;
  });
  if (!Eventually([&] { return returned->load(); })) {
    caller.detach();
    return false;
  }
  caller.join();
  return true;
}

class CountingThread : public PPooledThread {
public:
  ~CountingThread() override { WaitForCompletion(); }
  std::atomic<int> runs{0};
  std::atomic<int> concurrent{0}, maxConcurrent{0};
  std::chrono::milliseconds work{0};

protected:
  void Main() override {
    int now = ++concurrent;
    if (now > maxConcurrent)
      maxConcurrent = now;
    std::this_thread::sleep_for(work);
    ++runs;
    --concurrent;
  }
};

TEST(PooledThread, RunsOneJobPerStartNamedAfterItsClass) {
  PTrace::Capture capture(5);
  CountingThread t;
  t.Start();
  t.WaitForCompletion();
  EXPECT_EQ(t.runs, 1);
  t.Start();
  t.WaitForCompletion();
  EXPECT_EQ(t.runs, 2);
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(t.GetClassName(), "CountingThread");
  EXPECT_TRUE(capture.Contains(" Run job CountingThread,"));
}

TEST(PooledThread, StartWhileRunningWaitsForThePreviousRun) {
  CountingThread t;
  t.work = 50ms;
  for (int i = 0; i < 3; ++i)
    t.Start();
  t.WaitForCompletion();
  EXPECT_EQ(t.runs, 3);
  EXPECT_EQ(t.maxConcurrent, 1);
}

TEST(PooledThread, WaitForCompletionWithoutStartReturnsAtOnce) {
  CountingThread t;
  auto before = std::chrono::steady_clock::now();
  t.WaitForCompletion();
  t.WaitForCompletion();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(t.runs, 0);
}

TEST(PooledThread, ManyWaitersAllPass) {
  CountingThread t;
  t.work = 30ms;
  t.Start();
  std::vector<std::thread> waiters;
  std::atomic<int> passed{0};
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] { t.WaitForCompletion(); ++passed; });
  for (auto& w : waiters)
    w.join();
  EXPECT_EQ(passed, 4);
}

// Fails the way a job does when its device or peer lets it down.
class ThrowingThread : public PPooledThread {
public:
  ~ThrowingThread() override { WaitForCompletion(); }
  std::atomic<int> runs{0};

protected:
  void Main() override {
    ++runs;
    throw std::runtime_error("device lost");
  }
};

TEST(PooledThread, RunThatThrowsStillEnds) {
  PTrace::Capture capture(0);
  auto* t = new ThrowingThread; // left behind if a wait hangs
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(ReturnsInTime([t] { t->WaitForCompletion(); })) << "WaitForCompletion hung";
  EXPECT_FALSE(t->IsRunning());
  ASSERT_TRUE(ReturnsInTime([t] { t->Start(); })) << "the next Start hung";
  ASSERT_TRUE(ReturnsInTime([t] { t->WaitForCompletion(); }));
  EXPECT_EQ(t->runs, 2);
  EXPECT_TRUE(capture.Contains("ERR\tTPWorker job ThrowingThread threw: device lost"));
  t->Start();
  EXPECT_TRUE(ReturnsInTime([t] { delete t; })) << "the destructor hung";
}

// The process's pool is shut down in a child process of its own, so the
// other tests keep theirs.
TEST(PooledThreadDeathTest, StartAfterThePoolShutDownIsRefusedAndNothingWaits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(testsupport::kWaitMs / 1000); // a hang fails by the alarm signal
        ThreadPoolKeeper::Instance().Shutdown();
        auto* t = new CountingThread;
        const bool started = t->Start();
        t->WaitForCompletion();
        const bool ran = t->runs != 0;
        delete t;
        std::_Exit(!started && !ran ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Calls that must not wait for the run they are made from.
class SelfCallingThread : public PPooledThread {
public:
  ~SelfCallingThread() override { WaitForCompletion(); }
  std::atomic<bool> done{false};

protected:
  void Main() override {
    WaitForCompletion();
    Start();
    done = true;
  }
};

TEST(PooledThread, StartAndWaitFromItsOwnRunTraceAnErrorAndReturn) {
  PTrace::Capture capture(0);
  SelfCallingThread t;
  t.Start();
  ASSERT_TRUE(Eventually([&] { return t.done.load(); }));
  t.WaitForCompletion();
  EXPECT_TRUE(capture.Contains("ERR\tPPooledThread SelfCallingThread WaitForCompletion called from its own run"));
  EXPECT_TRUE(capture.Contains("ERR\tPPooledThread SelfCallingThread Start called from its own run"));
}

// Releases itself at the end of its run, as event pumps and players do.
class SelfDeletingThread : public PPooledThread {
public:
  explicit SelfDeletingThread(std::atomic<int>& deleted) : m_deleted(deleted) {}
  ~SelfDeletingThread() override { ++m_deleted; }

protected:
  void Main() override { delete this; }

private:
  std::atomic<int>& m_deleted;
};

TEST(PooledThread, ReleasedInsideItsOwnRunDoesNotWaitForItself) {
  std::atomic<int> deleted{0};
  for (int i = 0; i < 20; ++i)
    (new SelfDeletingThread(deleted))->Start();
  EXPECT_TRUE(Eventually([&] { return deleted == 20; }));
}

} // namespace
