// Desktop services: a queue's Post against calling its observers directly
// (1 and 8 observers); a whole login to online and logout through the
// client-session adapter against the bare session wrapper on loopback; and
// the heap a command takes against its bare YMPSignal.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

#include "client_wrap/ymp_client_session_wrap.h"
#include "cmd/interact.h"
#include "cmd/request_queue.h"
#include "msgwin/plain_loop.h"
#include "network/socket_event_pump_group.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "peer/login_server.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_enums.h"
#include "session/client.h"
#include "util/server_queue.h"

namespace {

// Upper bound for each RunUntil wait in the login benchmarks: 20000 ms, so a stalled login ends
// its wait after 20 s instead of hanging the run.
constexpr uint32_t kWaitMs = 20000;
// How many objects HeapPer keeps alive at once; the heap they add is divided by this count.
constexpr int kHeapCount = 10000;

// The work an observer does per command, whichever way it is reached.
class CountingObserver : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable* source) override {
    // The reference dynamic_cast throws std::bad_cast if the notifying source is not an
    // IRequestQueue. Fetch fills a member vector rather than a local, so no vector is built for
    // each update.
    dynamic_cast<cmd::IRequestQueue&>(*source).Fetch(m_fetched);
    for (const auto& command : m_fetched)
      Handle(command);
  }
  // Adds GetHandled() plus one per command, so a command reporting 0 still adds 1 and the total
  // always grows.
  void Handle(const std::shared_ptr<cmd::ICmd>& command) { m_handled += command->GetHandled() + 1; }
  long Handled() const { return m_handled; }

private:
  std::vector<std::shared_ptr<cmd::ICmd>> m_fetched;
  long m_handled = 0;
};

// Builds one phone interaction from user 2002 to user 1001, with a nested body carrying a 16-byte
// key of one repeated byte. The result is null if the object from IInteract::New is not an ICmd.
std::shared_ptr<cmd::ICmd> SampleCommand() {
  YMPSignal signal(e_sig_interact);
  Sig::Interact interact(&signal);
  interact.SetType(e_interactType_phone);
  interact.SetFrom(BaseUserInfo(2002, "客户", "13800000000"));
  interact.SetTo(BaseUserInfo(1001, "坐席一号", "8001"));
  YMPSignal body(e_sig_interact);
  Sig::Wrap(&body).SetKey(std::vector<uint8_t>(16, 0x5A));
  interact.SetBody(body);
  return std::dynamic_pointer_cast<cmd::ICmd>(cmd::IInteract::New(signal));
}

std::vector<std::shared_ptr<CountingObserver>> Observers(int count) {
  std::vector<std::shared_ptr<CountingObserver>> observers;
  for (int i = 0; i < count; ++i)
    observers.push_back(std::make_shared<CountingObserver>());
  return observers;
}

void BM_Post(benchmark::State& state) {
  auto queue = cmd::IRequestQueue::New();
  // range(0) is 1 or 8, from the Arg values registered for this benchmark.
  auto observers = Observers(int(state.range(0)));
  for (const auto& o : observers)
    std::dynamic_pointer_cast<corvane::IObservable>(queue)->Attach(o);
  const auto command = SampleCommand();
  // The same command pointer is posted on every iteration.
  for (auto _ : state)
    queue->Post(command);
  // Reading the counter keeps the handling work from being dropped as dead code.
  benchmark::DoNotOptimize(observers[0]->Handled());
}

void BM_DirectCalls(benchmark::State& state) {
  auto observers = Observers(int(state.range(0)));
  const auto command = SampleCommand();
  for (auto _ : state)
    for (const auto& o : observers)
      o->Handle(command);
  benchmark::DoNotOptimize(observers[0]->Handled());
}

// A function-local static, built on the first call and then shared by every session bound to it in
// this process.
const SocketEventPumpGroup& YMPGroup() {
  static const SocketEventPumpGroup group("YMP", 63);
  return group;
}

// The bare wrapper's application side: only the login and logout reports.
class EndsSink : public YMPClientSessionWrap::CSWEventSink {
public:
  int lastLogin = 0;
  int logouts = 0;
  void OnLoginResult(YMPClientSessionWrap*, int result) override { lastLogin = result; }
  void OnLogout(YMPClientSessionWrap*, int) override { ++logouts; }
  void GetCapabilities(YMPClientSessionWrap*, std::vector<unsigned>& c) override { c = {257, 2, 4}; }
  void GetLastGUID(YMPClientSessionWrap*, std::vector<uint8_t>&) override {}
  void OnBaseUserInfo(YMPClientSessionWrap*, const BaseUserInfo&) override {}
  void OnBaseGroupInfo(YMPClientSessionWrap*, const BaseGroupInfo&) override {}
  void OnInteractAck(YMPClientSessionWrap*, Sig::InteractAck&, Sig::Interact&) override {}
  void OnInteract(YMPClientSessionWrap*, Sig::Interact&) override {}
  void OnUserInfo(YMPClientSessionWrap*, Sig::UserInfo&) override {}
  void OnServerInfo(YMPClientSessionWrap*, Sig::ServerInfo&) override {}
  void OnUserData(YMPClientSessionWrap*, Sig::SetUserData&) override {}
  void OnNotify(YMPClientSessionWrap*, Sig::Notify&) override {}
  void OnRelatedUsers(YMPClientSessionWrap*, const RelatedUserMap&) override {}
};

void BM_LoginLogoutBareWrapper(benchmark::State& state) {
  msgwin::PlainLoop loop;
  peer::LoginServer server;
  server.Start();
  const auto& script = server.GetScript();
  EndsSink sink;
  auto wrap = std::make_unique<YMPClientSessionWrap>(5, &sink);
  wrap->GetEvent().Bind(YMPGroup());
  for (auto _ : state) {
    // Zero means no result yet; clearing it first lets the wait below see only this login's
    // report.
    sink.lastLogin = 0;
    wrap->Login(server.GetAddressText(), script.password, BaseUserInfo(0, "", script.user.GetUserNumber()), 0, 0);
    // Fails on a 20 s timeout, and also on any reported result other than 1.
    if (!loop.RunUntil([&] { return sink.lastLogin != 0; }, kWaitMs) || sink.lastLogin != 1)
      return state.SkipWithError("login failed");
    // Taken before Logout, so the wait ends on the next OnLogout rather than on an earlier one.
    const int logouts = sink.logouts;
    wrap->Logout(e_r_ok, /*deferred=*/0);
    // The result is not checked: a logout that never reports only costs up to kWaitMs.
    loop.RunUntil([&] { return sink.logouts > logouts; }, kWaitMs);
  }
  // One item is one full login-and-logout cycle.
  state.SetItemsProcessed(state.iterations());
}

void BM_LoginLogoutAdapter(benchmark::State& state) {
  msgwin::PlainLoop loop;
  peer::LoginServer server;
  server.Start();
  const auto& script = server.GetScript();
  auto client = qel::client::IClient::New();
  for (auto _ : state) {
    // Each login gets a fresh server queue holding only the loopback address.
    client->Login(qel::util::IServerQueue::New({server.GetAddressText()}, "", ""), script.user.GetUserNumber(),
                  script.password, false);
    // Waits until the state leaves logging-in, then requires online; any other end state skips the
    // benchmark.
    if (!loop.RunUntil([&] { return client->GetState() != qel::client::IClient::e_clientLoggingIn; }, kWaitMs) ||
        client->GetState() != qel::client::IClient::e_clientOnline)
      return state.SkipWithError("login failed");
    client->Logout(/*deferred=*/0);
    loop.RunUntil([&] { return client->GetState() == qel::client::IClient::e_clientEnded; }, kWaitMs);
  }
  state.SetItemsProcessed(state.iterations());
}

// glibc's count of bytes in allocated blocks, used for before-and-after differences.
size_t HeapInUse() { return mallinfo2().uordblks; }

// Heap per object, a sample interaction kept kHeapCount times.
template <class Make> void HeapPer(benchmark::State& state, Make make) {
  double perObject = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    std::vector<decltype(make())> kept;
    kept.reserve(kHeapCount);
    // Read after reserve, so the vector's own buffer is left out of the difference.
    const size_t reserved = HeapInUse();
    for (int i = 0; i < kHeapCount; ++i)
      kept.push_back(make());
    // All kHeapCount objects are still alive here. For example, 4,800,000 bytes of growth gives
    // 480 bytes per object.
    perObject = double(HeapInUse() - reserved) / kHeapCount;
    benchmark::DoNotOptimize(before);
  }
  // Only the last iteration's figure is reported.
  state.counters["heap_bytes"] = perObject;
}

void BM_HeapPerCommand(benchmark::State& state) {
  YMPSignal signal;
  // The signal is taken once from a sample command; each made object is built from this same
  // signal.
  SampleCommand()->GetSignal(signal);
  HeapPer(state, [&] { return cmd::IInteract::New(signal); });
}

void BM_HeapPerBareSignal(benchmark::State& state) {
  YMPSignal signal;
  SampleCommand()->GetSignal(signal);
  // The bare counterpart: a heap copy of the same signal, with nothing around it.
  HeapPer(state, [&] { return std::make_unique<YMPSignal>(signal); });
}

} // namespace

BENCHMARK(BM_Post)->Arg(1)->Arg(8);
BENCHMARK(BM_DirectCalls)->Arg(1)->Arg(8);
// Wall time, because the login and logout work runs in the event loop and on the loopback server,
// not only in the timing thread's CPU.
BENCHMARK(BM_LoginLogoutBareWrapper)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginLogoutAdapter)->UseRealTime()->Unit(benchmark::kMillisecond);
// A fixed three iterations, each keeping 10000 objects.
BENCHMARK(BM_HeapPerCommand)->Iterations(3);
BENCHMARK(BM_HeapPerBareSignal)->Iterations(3);

BENCHMARK_MAIN();
