// Client session benchmarks against the loopback login server: whole logins
// (resolve, connect, both steps, online, logout) per second, and 200 online
// sessions in the "YMP" group: pumps used, heap and CPU per session.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "client/ymp_client_session.h"
#include "network/socket_event_pump_manager.h"
#include "peer/login_server.h"

namespace {

// The same lazily built group object is returned on every call, so all sessions here bind to one
// group.
const SocketEventPumpGroup& YMPGroup() {
  static const SocketEventPumpGroup group("YMP", 63);
  return group;
}

// Counts login results; everything else is ignored.
class CountingSink : public YMPClientSession::YCSEventSink {
public:
  void OnBaseUserInfo(YMPClientSession*, const BaseUserInfo&) override {}
  void OnBaseGroupInfo(YMPClientSession*, const BaseGroupInfo&) override {}
  // The counters change under the mutex, and the notify comes after the lock is released. Only
  // result 1 counts as online.
  void OnLoginResult(YMPClientSession*, int result) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++results;
      if (result == 1)
        ++online;
    }
    m_cond.notify_all();
  }
  void OnLogout(YMPClientSession*, int) override {}
  void OnInteractAck(YMPClientSession*, Sig::InteractAck&, Sig::Interact&) override {}
  void OnInteract(YMPClientSession*, Sig::Interact&) override {}
  void OnUserInfo(YMPClientSession*, Sig::UserInfo&) override {}
  void OnServerInfo(YMPClientSession*, Sig::ServerInfo&) override {}
  void OnUserData(YMPClientSession*, Sig::SetUserData&) override {}
  void OnNotify(YMPClientSession*, Sig::Notify&) override {}
  // A fixed capability list sent with every login.
  void GetCapabilities(YMPClientSession*, std::vector<unsigned>& c) override { c = {0x1, 0x14}; }
  void GetLastGUID(YMPClientSession*, std::vector<uint8_t>&) override {}
  void OnRelatedUsers(YMPClientSession*, const RelatedUserMap&) override {}
  void OnTick(YMPClientSession*) override {}

  // Waits up to 30 s for the running total to reach count. The predicate is checked again on every
  // wake, so spurious wake-ups are harmless, and a timeout returns false.
  bool WaitResults(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::seconds(30), [&] { return results >= count; });
  }
  int results = 0;
  int online = 0;

private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
};

// User plus system CPU time for the whole process, across all threads. For example, 1 s and 250000
// µs gives 1.25.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_LoginLogout(benchmark::State& state) {
  peer::LoginServer server;
  server.Start();
  CountingSink sink;
  auto session = std::make_unique<YMPClientSession>(5, &sink);
  session->GetEvent().Bind(YMPGroup());
  const BaseUserInfo user = server.GetScript().user;
  // The sink's results are never reset, so each iteration waits for the running total: the third
  // waits for results >= 3.
  int done = 0;
  for (auto _ : state) {
    session->Login(server.GetAddressText(), "secret", user, 0, 0);
    if (!sink.WaitResults(++done)) {
      state.SkipWithError("no login result");
      break;
    }
    // The next Login is issued without waiting for this logout to be reported.
    session->Logout(e_r_ok, /*deferred=*/0);
  }
  state.SetItemsProcessed(state.iterations());
  // Compared with the iteration count, this shows how many of the logins succeeded.
  state.counters["online"] = sink.online;
  // Ends the session before the sink and the server it talks to go out of scope.
  session.reset();
}
BENCHMARK(BM_LoginLogout)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ConcurrentOnline(benchmark::State& state) {
  const int count = int(state.range(0));
  for (auto _ : state) {
    peer::LoginServer server;
    server.Start();
    CountingSink sink;
    const BaseUserInfo user = server.GetScript().user;
    // Hands free heap back before the baseline is read, so the differences start from a trimmed
    // heap.
    malloc_trim(0);
    const size_t heapBefore = mallinfo2().uordblks;
    std::vector<std::unique_ptr<YMPClientSession>> sessions;
    for (int i = 0; i < count; ++i) {
      sessions.push_back(std::make_unique<YMPClientSession>(5, &sink));
      sessions.back()->GetEvent().Bind(YMPGroup());
    }
    // Measured after construction and binding but before any connection exists.
    const size_t heapBuilt = mallinfo2().uordblks;
    auto start = std::chrono::steady_clock::now();
    for (auto& s : sessions)
      s->Login(server.GetAddressText(), "secret", user, 0, 0);
    if (!sink.WaitResults(count)) {
      state.SkipWithError("not all sessions logged in");
      break;
    }
    // Wall time from the first Login to the last login result.
    const double loginSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t heapAfter = mallinfo2().uordblks;
    // Online and idle: what the pumps cost while nothing happens (timer
    // passes of the client's pumps and the server's).
    const double cpu0 = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double idleCpu = CpuSeconds() - cpu0;
    // Online with traffic: one presence change per session.
    const double cpu1 = CpuSeconds();
    for (auto& s : sessions)
      s->SetUserSubState(e_subState_busy, "");
    // Waits up to 30000 ms for the server to receive one presence change per session. The return
    // value is not checked.
    server.WaitReceived(e_sig_setUserSubState, count, 30000);
    const double presenceCpu = CpuSeconds() - cpu1;

    state.counters["online"] = sink.online;
    state.counters["pumps"] = double(SocketEventPumpManager::Instance().GetPumps(YMPGroup()).size());
    state.counters["login_all_s"] = loginSeconds;
    // The session objects alone, then online with both ends of each connection.
    state.counters["heap_bytes_per_session_object"] = double(heapBuilt - heapBefore) / count;
    state.counters["heap_bytes_per_online_pair"] = double(heapAfter - heapBefore) / count;
    // For example, 0.04 s of CPU over 2 s and 200 sessions gives 0.04 / 2 / 200 × 1e6 = 100 µs per
    // session per second.
    state.counters["idle_cpu_us_per_session_per_s"] = idleCpu / 2.0 / count * 1e6;
    state.counters["presence_cpu_us_per_session"] = presenceCpu / count * 1e6;
    // Sessions are destroyed inside the iteration, before the server and the sink in the same
    // scope.
    sessions.clear();
  }
}
BENCHMARK(BM_ConcurrentOnline)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
