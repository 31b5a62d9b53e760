// Phones: an offered call through the response queue into a new registered
// phone (voice session made, call start posted, then hung up) against a Post
// to one observer that only fetches; and the heap an idle phone takes against
// an idle voice thread (what every call holds once its audio runs); and a
// flood of temporary offers, whose phones and cost per offer must stay flat.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#include "cmd/base_user_info.h"
#include "cmd/interact.h"
#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "env/env.h"
#include "msgwin/plain_loop.h"
#include "network/socket_event_pump_manager.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "phone/phone.h"
#include "phone/phone_container.h"
#include "phone/phone_control.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "user/user.h"
#include "voice/voice_thread.h"

namespace {

constexpr int kHeapCount = 1000;

class Fetcher : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable* source) override {
    dynamic_cast<cmd::IResponseQueue&>(*source).Fetch(m_fetched);
  }

private:
  std::vector<std::shared_ptr<cmd::ICmd>> m_fetched;
};

std::shared_ptr<cmd::ICmd> Offer(bool temporary = false) {
  auto interact = cmd::IInteract::New(YMPSignal(e_sig_interact));
  interact->SetType(e_interactType_phone);
  interact->SetFrom(cmd::IBaseUserInfo::New(2002, "客户", "13800000000"));
  interact->SetTo(cmd::IBaseUserInfo::New(1001, "", "8001"));
  interact->SetGuid(YMPCypher::RandomKey(16));
  auto body = cmd::IInteractBody::New(YMPSignal(e_sig_interact));
  body->SetKey(YMPCypher::RandomKey(12));
  interact->SetBody(body);
  interact->SetTemporary(temporary ? 1 : 0);
  return std::dynamic_pointer_cast<cmd::ICmd>(interact);
}

void BM_PostToOneObserver(benchmark::State& state) {
  auto queue = cmd::IResponseQueue::New();
  auto observer = std::make_shared<Fetcher>();
  dynamic_cast<corvane::IObservable&>(*queue).Attach(observer);
  const auto offer = Offer();
  for (auto _ : state)
    queue->Post(offer);
}
BENCHMARK(BM_PostToOneObserver);

// The services an offer goes through on the GUI thread: both queues, an
// agent logged in and the phone container following the response queue.
struct OfferedDesk {
  OfferedDesk() {
    qel::env::g_requestQueue = cmd::IRequestQueue::New();
    qel::env::g_responseQueue = cmd::IResponseQueue::New();
    qel::env::g_currentUser = qel::user::IUser::New("8001");
    container = phone::IPhoneContainer::New();
    dynamic_cast<corvane::IObservable&>(*qel::env::g_responseQueue)
        .Attach(std::dynamic_pointer_cast<corvane::IObserver>(container));
  }
  ~OfferedDesk() {
    container.reset();
    qel::env::g_currentUser.reset();
    qel::env::g_responseQueue.reset();
    qel::env::g_requestQueue.reset();
  }

  std::shared_ptr<phone::IPhoneContainer> container;
};

void BM_OfferIntoRegisteredPhone(benchmark::State& state) {
  msgwin::PlainLoop loop;
  {
    OfferedDesk desk;
    for (auto _ : state) {
      state.PauseTiming();
      const auto offer = Offer();
      state.ResumeTiming();
      qel::env::g_responseQueue->Post(offer);
      auto phone = desk.container->GetCurrentPhone();
      dynamic_cast<phone::IPhoneControl&>(*phone).HangUp(e_r_ok, e_actor_self);
    }
  }
  SocketEventPumpManager::DeleteInstance();
}
BENCHMARK(BM_OfferIntoRegisteredPhone);

size_t HeapInUse() { return mallinfo2().uordblks; }

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

constexpr int kFloodOffers = 30000;
constexpr int kFloodSample = 1000;

// A login server offering temporary calls without end, as the GUI thread
// takes them: phones registered and alive, resident memory, and the time of
// an offer among the first kFloodSample against the last.
void BM_TemporaryOfferFlood(benchmark::State& state) {
  msgwin::PlainLoop loop;
  for (auto _ : state) {
    OfferedDesk desk;
    auto& container = desk.container;
    std::vector<std::shared_ptr<cmd::ICmd>> offers;
    offers.reserve(kFloodOffers);
    for (int i = 0; i < kFloodOffers; ++i)
      offers.push_back(Offer(true));
    std::vector<std::weak_ptr<phone::IPhone>> made;
    made.reserve(kFloodOffers);
    const size_t residentBefore = ResidentBytes();
    std::chrono::steady_clock::duration early{}, late{};
    for (int i = 0; i < kFloodOffers; ++i) {
      const auto start = std::chrono::steady_clock::now();
      qel::env::g_responseQueue->Post(offers[i]);
      const auto spent = std::chrono::steady_clock::now() - start;
      if (i < kFloodSample)
        early += spent;
      else if (i >= kFloodOffers - kFloodSample)
        late += spent;
      made.push_back(container->GetCurrentPhone());
      offers[i].reset();
    }
    auto micros = [](std::chrono::steady_clock::duration d) {
      return std::chrono::duration<double, std::micro>(d).count() / kFloodSample;
    };
    state.counters["phones_registered"] = container->GetCount();
    state.counters["phones_alive"] =
        double(std::count_if(made.begin(), made.end(), [](const auto& p) { return !p.expired(); }));
    state.counters["rss_mb"] = double(ResidentBytes()) / (1 << 20);
    state.counters["rss_growth_mb"] = (double(ResidentBytes()) - double(residentBefore)) / (1 << 20);
    state.counters["us_per_offer_first"] = micros(early);
    state.counters["us_per_offer_last"] = micros(late);
  }
}
BENCHMARK(BM_TemporaryOfferFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HeapPerIdlePhone(benchmark::State& state) {
  double perPhone = 0;
  for (auto _ : state) {
    std::vector<std::shared_ptr<phone::IPhone>> kept;
    kept.reserve(kHeapCount);
    const size_t before = HeapInUse();
    for (int i = 0; i < kHeapCount; ++i)
      kept.push_back(phone::IPhone::New());
    perPhone = double(HeapInUse() - before) / kHeapCount;
  }
  state.counters["bytes_per_phone"] = perPhone;
}
BENCHMARK(BM_HeapPerIdlePhone)->Iterations(3);

void BM_HeapPerIdleVoiceThread(benchmark::State& state) {
  double perThread = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<VoiceThread>> kept;
    kept.reserve(kHeapCount);
    const size_t before = HeapInUse();
    for (int i = 0; i < kHeapCount; ++i)
      kept.push_back(std::make_unique<VoiceThread>());
    perThread = double(HeapInUse() - before) / kHeapCount;
  }
  state.counters["bytes_per_voice_thread"] = perThread;
}
BENCHMARK(BM_HeapPerIdleVoiceThread)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
