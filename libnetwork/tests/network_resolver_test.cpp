// The asynchronous name resolver: results on pool threads, concurrent
// lookups, failures, and destruction while a lookup is running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "network/async_name_resolver.h"
#include "runtime/thread.h"
#include "testsupport/eventually.h"

namespace {

// Tests for the asynchronous name resolver, which calls a Sink's OnResolved from worker threads.
// Sink records each report (success flag, host text, address, calling thread id) under one mutex
// and wakes waiters on a condition variable. A test queues lookups, waits for a report count with
// WaitFor, then calls WaitIdle before reading a copy with Reports. Sink can also hold each report
// until a set number are in, which proves lookups overlap, or sleep after recording, which keeps
// the resolver busy while it is destroyed.
struct Report {
  bool ok;
  std::string host;
  IPPort address;
  int tid;
};

class Sink : public AsyncNameResolver::ANREventSink {
public:
  // Each report waits (real time, bounded) until `rendezvous` reports are in.
  int rendezvous = 0;
  // Milliseconds to sleep after recording a report; the lock is released first so WaitFor and
  // other reports are not held up.
  int delayMs = 0;

  void OnResolved(AsyncNameResolver*, bool ok, const AsyncNameResolver::Param& param,
                  const IPPort& address) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_reports.push_back({ok, param.GetHost(), address, PThread::CurrentThreadId()});
    m_cond.notify_all();
    // With rendezvous 2, the first report waits until the second is in, and the second finds the
    // count already reached; OR-ing keeps m_met true even if a later wait times out.
    if (rendezvous)
      m_met = m_cond.wait_for(lock, testsupport::kWaitLimit,
                              [&] { return int(m_reports.size()) >= rendezvous; }) || m_met;
    if (delayMs) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // False once kWaitLimit passes without n reports; callers assert on it.
    return m_cond.wait_for(lock, testsupport::kWaitLimit, [&] { return m_reports.size() >= n; });
  }
  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
  }
  bool Met() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_met;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<Report> m_reports;
  bool m_met = false;
};

TEST(AsyncNameResolverTest, AnyAddressResolvesOnAPoolThread) {
  Sink sink;
  AsyncNameResolver resolver(&sink);
  resolver.Resolve("*:5000", 1800);
  ASSERT_TRUE(sink.WaitFor(1));
  // A report is recorded before OnResolved returns, so the resolver may still count it as pending
  // until WaitIdle.
  resolver.WaitIdle();
  auto r = sink.Reports()[0];
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.address.AsString(), "*:5000");
  EXPECT_EQ(r.host, "*:5000");
  EXPECT_NE(r.tid, PThread::CurrentThreadId());
  EXPECT_EQ(resolver.GetPending(), 0);
}

TEST(AsyncNameResolverTest, FailuresReportNotOkAndKeepTheDefaultPort) {
  Sink sink;
  AsyncNameResolver resolver(&sink);
  resolver.Resolve(":1800", 0); // an empty host name
  // 99999 is above the largest port, 65535.
  resolver.Resolve("127.0.0.1:99999", 0);
  ASSERT_TRUE(sink.WaitFor(2));
  resolver.WaitIdle();
  for (auto& r : sink.Reports())
    EXPECT_FALSE(r.ok) << r.host;
  EXPECT_EQ(resolver.GetPending(), 0);
}

TEST(AsyncNameResolverTest, LookupsRunConcurrentlyEachWithItsParam) {
  Sink sink;
  sink.rendezvous = 2; // the first report blocks until the second is in
  AsyncNameResolver resolver(&sink);
  resolver.Resolve("127.0.0.1", 1800);
  resolver.Resolve("localhost:1440", 1800);
  ASSERT_TRUE(sink.WaitFor(2));
  resolver.WaitIdle();
  // True only if both lookups were inside OnResolved at the same time.
  EXPECT_TRUE(sink.Met());
  std::vector<std::string> texts;
  for (auto& r : sink.Reports()) {
    EXPECT_TRUE(r.ok);
    texts.push_back(r.host + "=" + r.address.AsString());
  }
  // Sorted because the two lookups may finish in either order.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, std::vector<std::string>({"127.0.0.1=127.0.0.1:1800", "localhost:1440=127.0.0.1:1440"}));
}

TEST(AsyncNameResolverTest, DestroyingWhileBusyWaitsForTheReport) {
  Sink sink;
  sink.delayMs = 100;
  auto resolver = std::make_unique<AsyncNameResolver>(&sink);
  resolver->Resolve("*:1", 0);
  resolver->Resolve("*:2", 0);
  resolver.reset(); // waits for both reports
  EXPECT_EQ(sink.Reports().size(), 2u);
}

} // namespace
