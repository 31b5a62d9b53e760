/*
 * Tests ThreadPoolKeeper, which runs heap-allocated JobBase objects on worker threads it creates
 * when no worker is idle, reuses idle workers, ends them after an idle timeout and waits for them
 * in Shutdown. Most tests build their own keeper; the last one uses the process pool through
 * PThreadPool. LambdaJob turns a function into a job and counts destructions, and Gate keeps jobs
 * running so that several workers are busy at once. Workers change state on their own threads, so
 * IdleCount, TotalCount, worker ids and trace lines are polled with Eventually rather than read
 * once.
 */
#include "runtime/thread_pool.h"

#include <gtest/gtest.h>

#include "testsupport/eventually.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <string>
#include <thread>

#include "runtime/thread.h"
#include "runtime/tick.h"
#include "runtime/trace.h"

namespace {

using namespace std::chrono_literals;

using testsupport::Eventually;

// A job built from a lambda; counts its destructions.
class LambdaJob : public JobBase {
public:
  // Shared by every LambdaJob in every test, so tests compare differences and never absolute
  // values.
  static inline std::atomic<int> destroyed{0};
  LambdaJob(std::string name, int priority, std::function<void()> fn)
      : JobBase(std::move(name), priority), m_fn(std::move(fn)) {}
  ~LambdaJob() override { ++destroyed; }
  void Run() override { m_fn(); }

private:
  std::function<void()> m_fn;
};

// A gate a job can wait at until the test opens it.
class Gate {
public:
  // The flag is set under the lock before notifying, so a Pass that is about to wait cannot miss
  // it; the gate never closes again, so any later Pass returns at once.
  void Open() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_open = true;
    m_cond.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> l(m_mutex);
    m_cond.wait(l, [this] { return m_open; });
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_open = false;
};

// The job is returned as a raw pointer and handed to Execute, which destroys it even when it
// refuses it (see the shutdown test).
JobBase* MakeJob(std::function<void()> fn, int priority = PThread::NormalPriority,
                 std::string name = "TestJob") {
  return new LambdaJob(std::move(name), priority, std::move(fn));
}

TEST(ThreadPool, JobRunsOnANewWorkerWhichThenIdles) {
  PTrace::Capture capture(5);
  ThreadPoolKeeper pool;
  std::atomic<int> tid{0};
  EXPECT_TRUE(pool.Execute(MakeJob([&] { tid = PThread::CurrentThreadId(); }, 2, "First")));
  // Execute returns before the job has run; IdleCount reaching 1 shows that the worker finished
  // the job and stayed alive.
  ASSERT_TRUE(Eventually([&] { return pool.IdleCount() == 1; }));
  EXPECT_EQ(pool.TotalCount(), 1);
  EXPECT_NE(tid.load(), PThread::CurrentThreadId());

  std::string id = "INFO\tTPWorker ID #" + std::to_string(tid.load());
  // The counts show each step: no worker is idle on Create, Started and Run, and 1 of 1 is idle
  // after Done.
  EXPECT_TRUE(capture.Contains(id + " Create,0 idle,1 total"));
  EXPECT_TRUE(capture.Contains(id + " Started,0 idle,1 total"));
  EXPECT_TRUE(capture.Contains(id + " Run job First,0 idle,1 total"));
  EXPECT_TRUE(capture.Contains(id + " Done job First,1 idle,1 total"));
}

// What per-thread tools show: the job's name (its first 15 bytes) while it
// runs, the worker's own name once it is idle again.
TEST(ThreadPool, WorkerCarriesItsJobsNameWhileItRuns) {
  ThreadPoolKeeper pool;
  // Linux limits thread names to 15 bytes plus the terminator, so "VoiceThread::ReceiveThread"
  // reads back as "VoiceThread::Re".
  auto threadName = [](pthread_t thread) {
    char name[16] = {};
    pthread_getname_np(thread, name, sizeof name);
    return std::string(name);
  };
  std::string during;
  std::atomic<pthread_t> worker{};
  std::atomic<bool> ran{false};
  pool.Execute(MakeJob(
      [&] {
        during = threadName(pthread_self());
        worker = pthread_self();
        ran = true;
      },
      PThread::NormalPriority, "VoiceThread::ReceiveThread"));
  // Waiting for the worker to be idle ensures its own name has been restored before it is read.
  ASSERT_TRUE(Eventually([&] { return ran && pool.IdleCount() == 1; }));
  EXPECT_EQ(during, "VoiceThread::Re");
  EXPECT_EQ(threadName(worker), "TPWorker");
}

TEST(ThreadPool, SecondJobWhileOneWorkerIdleGetsANewWorker) {
  ThreadPoolKeeper pool;
  pool.Execute(MakeJob([] {}));
  ASSERT_TRUE(Eventually([&] { return pool.IdleCount() == 1; }));
  int idleTid = pool.IdleThreadIds().at(0);

  Gate gate;
  std::atomic<int> firstTid{0}, secondTid{0};
  // The first job takes the idle worker; the gate keeps that worker busy, so the second job needs
  // a new one.
  pool.Execute(MakeJob([&] { firstTid = PThread::CurrentThreadId(); gate.Pass(); }));
  pool.Execute(MakeJob([&] { secondTid = PThread::CurrentThreadId(); gate.Pass(); }));
  ASSERT_TRUE(Eventually([&] { return firstTid && secondTid; }));
  EXPECT_EQ(firstTid.load(), idleTid);
  EXPECT_NE(secondTid.load(), idleTid);
  EXPECT_EQ(pool.TotalCount(), 2);
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return pool.IdleCount() == 2; }));
  // After both jobs end, workers 1 and 2 are idle, listed in id order.
  EXPECT_EQ(pool.IdleWorkerIds(), (std::vector<unsigned>{1, 2}));
}

TEST(ThreadPool, LowestNumberedIdleWorkerIsReused) {
  ThreadPoolKeeper pool;
  Gate gate;
  std::atomic<int> started{0};
  // Three jobs held at the gate at the same time force three workers to exist.
  for (int i = 0; i < 3; ++i)
    pool.Execute(MakeJob([&] { ++started; gate.Pass(); }));
  ASSERT_TRUE(Eventually([&] { return started == 3; }));
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return pool.IdleCount() == 3; }));
  // The ids are ordered by worker id, so tids[0] belongs to worker 1.
  std::vector<int> tids = pool.IdleThreadIds(); // by worker id

  for (int round = 0; round < 3; ++round) {
    std::atomic<int> ran{0};
    pool.Execute(MakeJob([&] { ran = PThread::CurrentThreadId(); }));
    ASSERT_TRUE(Eventually([&] { return ran != 0 && pool.IdleCount() == 3; }));
    // Every round goes to the same lowest-numbered worker; jobs are not rotated across the idle
    // ones.
    EXPECT_EQ(ran.load(), tids[0]);
  }
}

TEST(ThreadPool, IdleWorkerEndsAfterTheTimeoutAndIsDestroyedByTheNextCreation) {
  PTrace::Capture capture(5);
  // Declared before the pool, so the pool is destroyed while the test clock still exists.
  rt::TestClock clock;
  ThreadPoolKeeper pool;
  pool.Execute(MakeJob([] {}));
  ASSERT_TRUE(Eventually([&] { return pool.IdleCount() == 1; }));
  int oldTid = pool.IdleThreadIds().at(0);

  // One second short of the timeout, the worker must still be idle.
  clock.Advance(ThreadPoolKeeper::kIdleTimeoutMs - 1000);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(pool.IdleCount(), 1); // not yet

  // The worker may enter its wait only after an advance; keep advancing.
  ASSERT_TRUE(Eventually([&] {
    clock.Advance(ThreadPoolKeeper::kIdleTimeoutMs);
    return pool.IdleCount() == 0 && capture.Contains(" Ended,0 idle,1 total");
  }));
  // The worker's thread has ended, but its object still counts in TotalCount until the next worker
  // is created.
  EXPECT_EQ(pool.TotalCount(), 1); // object kept until the next creation
  std::string id = "INFO\tTPWorker ID #" + std::to_string(oldTid);
  EXPECT_TRUE(capture.Contains(id + " Timeout"));

  std::atomic<int> newTid{0};
  pool.Execute(MakeJob([&] { newTid = PThread::CurrentThreadId(); }));
  ASSERT_TRUE(Eventually([&] { return newTid != 0; }));
  EXPECT_NE(newTid.load(), oldTid);
  // The old worker is destroyed with 0 in total before the new worker brings the total back to 1.
  EXPECT_TRUE(capture.Contains(id + " Destroy,0 idle,0 total"));
  EXPECT_EQ(pool.TotalCount(), 1);
}

TEST(ThreadPool, JobPriorityIsAppliedAndTheWorkersRestored) {
  ThreadPoolKeeper pool;
  // Values of -1 and a nice value of 99, which is outside -20..19, show that a job has not
  // reported yet.
  std::atomic<int> during{-1}, after{-1}, policyAfter{-1}, niceAfter{99};
  std::atomic<int> policyDuring{-1}, niceDuring{99};
  pool.Execute(MakeJob([&] {
    during = PThread::Current()->GetPriority();
    policyDuring = sched_getscheduler(0);
    niceDuring = getpriority(PRIO_PROCESS, 0);
  }, PThread::HighestPriority));
  ASSERT_TRUE(Eventually([&] { return pool.IdleCount() == 1; }));
  pool.Execute(MakeJob([&] {
    after = PThread::Current()->GetPriority();
    policyAfter = sched_getscheduler(0);
    niceAfter = getpriority(PRIO_PROCESS, 0);
  }, PThread::NormalPriority));
  ASSERT_TRUE(Eventually([&] { return pool.IdleCount() == 1 && after != -1; }));

  EXPECT_EQ(during.load(), PThread::HighestPriority);
  EXPECT_EQ(after.load(), PThread::NormalPriority);
  // The next job on the same worker sees SCHED_OTHER with nice 0, so the worker was reset after
  // the high-priority job.
  EXPECT_EQ(policyAfter.load(), SCHED_OTHER);
  EXPECT_EQ(niceAfter.load(), 0);
  // Where the system grants it, time-critical is a real-time policy or a strong nice value.
  if (policyDuring != SCHED_RR) {
    EXPECT_TRUE(niceDuring <= 0) << niceDuring;
  }
}

TEST(ThreadPool, ExecuteAfterShutdownWarnsAndNeverRuns) {
  PTrace::Capture capture(1);
  ThreadPoolKeeper pool;
  pool.Shutdown();
  // Taken now because the counter is shared by all jobs.
  int destroyedBefore = LambdaJob::destroyed;
  std::atomic<bool> ran{false};
  EXPECT_FALSE(pool.Execute(MakeJob([&] { ran = true; }, 2, "Late")));
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(ran);
  // The refused job is destroyed exactly once, by Execute itself.
  EXPECT_EQ(LambdaJob::destroyed, destroyedBefore + 1);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                 "WARN\tPThreadPool Execute job Late while threadPool already shutdown!!"}));
}

TEST(ThreadPool, ShutdownWaitsForRunningJobs) {
  ThreadPoolKeeper pool;
  std::atomic<bool> started{false}, finished{false};
  pool.Execute(MakeJob([&] {
    started = true;
    std::this_thread::sleep_for(100ms);
    finished = true;
  }));
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  pool.Shutdown();
  // Shutdown returned only after the 100 ms job ended, and no worker is left.
  EXPECT_TRUE(finished);
  EXPECT_EQ(pool.TotalCount(), 0);
}

TEST(ThreadPool, JobThatExecutesDuringShutdownDoesNotBlockIt) {
  PTrace::Capture capture(1);
  ThreadPoolKeeper pool;
  std::atomic<bool> started{false}, proceed{false};
  pool.Execute(MakeJob([&] {
    started = true;
    // The job holds until Shutdown has begun, so its own Execute comes while Shutdown is waiting
    // for this job; that Execute must be refused instead of blocking.
    while (!proceed)
      std::this_thread::sleep_for(1ms);
    pool.Execute(MakeJob([] {}, 2, "FromJob"));
  }));
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  std::thread stopper([&] { pool.Shutdown(); });
  // IsShutdown is already true while Shutdown still waits for the running job.
  ASSERT_TRUE(Eventually([&] { return pool.IsShutdown(); }));
  proceed = true;
  stopper.join();
  EXPECT_TRUE(capture.Contains("WARN\tPThreadPool Execute job FromJob while threadPool already shutdown!!"));
}

TEST(ThreadPool, ManyConcurrentExecutesAllRun) {
  ThreadPoolKeeper pool;
  std::atomic<int> ran{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        pool.Execute(MakeJob([&] { ++ran; }));
    });
  for (auto& t : callers)
    t.join();
  // 800 is 4 callers times 200 jobs each.
  ASSERT_TRUE(Eventually([&] { return ran == 800; }));
  pool.Shutdown();
  EXPECT_EQ(pool.TotalCount(), 0);
}

// Member-function jobs.
struct Target {
  std::atomic<int> calls{0};
  std::atomic<int> lastArg{0};
  void Work() { ++calls; }
  void WorkWith(std::string s) { lastArg = int(s.size()); ++calls; }
};

TEST(ThreadPool, JobAndJobACallTheirMembers) {
  ThreadPoolKeeper pool;
  Target target;
  // Job calls a member with no arguments; JobA stores its argument when it is built.
  pool.Execute(new Job<Target>("Work", 2, &target, &Target::Work));
  std::string arg = "four";
  pool.Execute(new JobA<Target, std::string>("WorkWith", 2, &target, &Target::WorkWith, arg));
  arg = "changed after building"; // the job holds its own copy
  ASSERT_TRUE(Eventually([&] { return target.calls == 2; }));
  EXPECT_EQ(target.lastArg.load(), 4);
}

// Uses the process-wide pool, which this test leaves running.
TEST(ThreadPool, ProcessPoolRunsJobs) {
  std::atomic<bool> ran{false};
  PThreadPool::Execute(MakeJob([&] { ran = true; }));
  EXPECT_TRUE(Eventually([&] { return ran.load(); }));
}

} // namespace
