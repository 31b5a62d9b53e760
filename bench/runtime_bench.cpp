// Job pool against a thread per job: hand-off latency and throughput.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/sync_point.h"
#include "runtime/thread_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

// This job records the moment its Run starts, then signals the waiting benchmark thread.
class StampJob : public JobBase {
public:
  StampJob(Clock::time_point* at, rt::SyncPoint* done) : JobBase("StampJob", 2), m_at(at), m_done(done) {}
  void Run() override {
    *m_at = Clock::now();
    // The stamp is written before Signal, so the waiter reads it only after it is set.
    m_done->Signal();
  }

private:
  Clock::time_point* m_at;
  rt::SyncPoint* m_done;
};

// This sorts in place. With 5000 samples the median is index 2500 and p99 is index 4950.
void Report(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

// From Execute to the job's first line, on an idle worker.
void BM_PoolHandOff(benchmark::State& state) {
  ThreadPoolKeeper pool;
  rt::SyncPoint done;
  Clock::time_point at;
  std::vector<double> us;
  // This first job makes the pool start a worker before timing begins.
  pool.Execute(new StampJob(&at, &done)); // warm one worker
  done.Wait();
  for (auto _ : state) {
    // The loop waits for an idle worker, so the measurement is a hand-off to a waiting worker
    // rather than queueing.
    while (pool.IdleCount() == 0)
      std::this_thread::yield();
    auto start = Clock::now();
    pool.Execute(new StampJob(&at, &done));
    done.Wait();
    // The span runs from before Execute to the job's stamp, leaving out the cost of Signal and
    // Wait.
    double d = std::chrono::duration<double, std::micro>(at - start).count();
    us.push_back(d);
    state.SetIterationTime(d / 1e6);
  }
  Report(state, us);
}
BENCHMARK(BM_PoolHandOff)->UseManualTime()->Iterations(5000);

// From creating a std::thread to its first line.
void BM_ThreadHandOff(benchmark::State& state) {
  std::vector<double> us;
  for (auto _ : state) {
    Clock::time_point at;
    auto start = Clock::now();
    // The stamp taken inside the thread keeps the join out of the measured span.
    std::thread t([&] { at = Clock::now(); });
    t.join();
    double d = std::chrono::duration<double, std::micro>(at - start).count();
    us.push_back(d);
    state.SetIterationTime(d / 1e6);
  }
  Report(state, us);
}
BENCHMARK(BM_ThreadHandOff)->UseManualTime()->Iterations(5000);

class CountJob : public JobBase {
public:
  explicit CountJob(std::atomic<int>* n) : JobBase("CountJob", 2), m_n(n) {}
  // Relaxed ordering suffices because only the final count is read.
  void Run() override { m_n->fetch_add(1, std::memory_order_relaxed); }

private:
  std::atomic<int>* m_n;
};

constexpr int kShortJobs = 10000;

void BM_Pool10000ShortJobs(benchmark::State& state) {
  ThreadPoolKeeper pool;
  for (auto _ : state) {
    std::atomic<int> n{0};
    for (int i = 0; i < kShortJobs; ++i)
      pool.Execute(new CountJob(&n));
    // The spin ends only after every job has run, so the timing covers completion, not just
    // submission.
    while (n.load() < kShortJobs)
      std::this_thread::yield();
  }
  // This is the worker count after the run.
  state.counters["workers"] = pool.TotalCount();
}
BENCHMARK(BM_Pool10000ShortJobs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Thread10000ShortJobs(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<int> n{0};
    std::vector<std::thread> threads;
    threads.reserve(kShortJobs);
    // There is one thread per job, and all of them are joined before the iteration ends.
    for (int i = 0; i < kShortJobs; ++i)
      threads.emplace_back([&n] { n.fetch_add(1, std::memory_order_relaxed); });
    for (auto& t : threads)
      t.join();
  }
}
BENCHMARK(BM_Thread10000ShortJobs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
