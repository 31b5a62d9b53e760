// The call bar: an offered call posted on the response queue until the bar
// shows "接听" (container, new phone, the bar's handle, its message, buttons,
// presence and calling page), against the same offer until the container's
// observers are told.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <vector>

#include "cmd/base_user_info.h"
#include "cmd/interact.h"
#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "config/config.h"
#include "env/env.h"
#include "msgwin/plain_loop.h"
#include "network/socket_event_pump_manager.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "pages/call_bar_logic.h"
#include "phone/phone.h"
#include "phone/phone_container.h"
#include "phone/phone_control.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "user/user.h"

namespace {

namespace env = qel::env;

// Builds a phone-type interact from a caller (2002) to extension "8001", the number Services gives
// the current user, with a fresh random 16-byte guid and 12-byte body key on each call, and
// returns it as the command the response queue takes.
std::shared_ptr<cmd::ICmd> Offer() {
  auto interact = cmd::IInteract::New(YMPSignal(e_sig_interact));
  interact->SetType(e_interactType_phone);
  interact->SetFrom(cmd::IBaseUserInfo::New(2002, "客户", "13800138000"));
  interact->SetTo(cmd::IBaseUserInfo::New(1001, "", "8001"));
  interact->SetGuid(YMPCypher::RandomKey(16));
  auto body = cmd::IInteractBody::New(YMPSignal(e_sig_interact));
  body->SetKey(YMPCypher::RandomKey(12));
  interact->SetBody(body);
  return std::dynamic_pointer_cast<cmd::ICmd>(interact);
}

// Counts the phone container's notifications to its observers; the first benchmark passes the
// count to DoNotOptimize so the compiler keeps the observer's update.
class Told : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable*) override { ++count; }
  int count = 0;
};

// A window that dispatches its posted messages when asked and does nothing else.
class QuietWindow : public ui::CallBarLogic::View {
public:
  // Only the call button's caption is kept: BM_OfferToAnswerShown compares it with
  // ui::kCaptionAnswer after each drain.
  void ShowButtons(const ui::CallBarButtons& b) override { caption = b.call; }
  void ShowTexts(const std::string&, const std::string&) override {}
  void ShowLevels(unsigned, unsigned) override {}
  void SetTimer(unsigned, uint32_t) override {}
  void KillTimer(unsigned) override {}
  // Posted messages are queued, not dispatched, so the bar's follow-up work runs only inside
  // Drain, within the timed section.
  void PostToSelf(unsigned message, std::intptr_t wparam) override { posted.emplace_back(message, wparam); }
  void BringMainWindowToFront() override {}
  bool RunDialOut(std::string&) override { return false; }
  bool RunTransfer(std::string&) override { return false; }
  void RunAudioSettings() override {}
  void ShowKeypad() override {}
  bool IsDialOutOpen() const override { return false; }
  void EndDialogs() override {}
  // Handles messages in the order they were posted; any that OnMessage posts meanwhile go to the
  // back and are handled in the same loop, which ends only when the queue is empty.
  void Drain(ui::CallBarLogic& bar) {
    while (!posted.empty()) {
      auto [message, wparam] = posted.front();
      posted.pop_front();
      bar.OnMessage(message, wparam, 0);
    }
  }
  std::string caption;
  std::deque<std::pair<unsigned, std::intptr_t>> posted;
};

class NoTones : public ui::CallTonePlayer {
public:
  void Stop() override {}
  bool Play(ui::CallTone) override { return true; }
  void SetDevice(const std::string&) override {}
};

// Installs the global queues, config, user and container, then attaches the container to the
// response queue and `told` to the container, so a Post on the response queue reaches the
// container and then `told`.
struct Services {
  Services() {
    env::g_requestQueue = cmd::IRequestQueue::New();
    env::g_responseQueue = cmd::IResponseQueue::New();
    env::g_config = config::IConfig::New();
    env::g_currentUser = qel::user::IUser::New("8001");
    env::g_phoneContainer = phone::IPhoneContainer::New();
    env::g_callingUrl = "http://127.0.0.1/calling";
    dynamic_cast<corvane::IObservable&>(*env::g_responseQueue)
        .Attach(std::dynamic_pointer_cast<corvane::IObserver>(env::g_phoneContainer));
    dynamic_cast<corvane::IObservable&>(*env::g_phoneContainer).Attach(told);
  }
  // Drops the globals in the reverse order of their creation, then deletes the socket pump
  // manager's single instance.
  ~Services() {
    env::g_phoneContainer.reset();
    env::g_currentUser.reset();
    env::g_config.reset();
    env::g_responseQueue.reset();
    env::g_requestQueue.reset();
    SocketEventPumpManager::DeleteInstance();
  }
  // Ends the current phone so that the next iteration's offer is not posted while a call is still
  // going on.
  void HangUp() {
    auto phone = env::g_phoneContainer->GetCurrentPhone();
    dynamic_cast<phone::IPhoneControl&>(*phone).HangUp(e_r_ok, e_actor_self);
  }
  msgwin::PlainLoop loop;
  std::shared_ptr<Told> told = std::make_shared<Told>();
};

// Only the Post is timed: building the offer and hanging up run with timing paused.
void BM_OfferToContainerObservers(benchmark::State& state) {
  Services services;
  for (auto _ : state) {
    state.PauseTiming();
    const auto offer = Offer();
    state.ResumeTiming();
    env::g_responseQueue->Post(offer);
    benchmark::DoNotOptimize(services.told->count);
    state.PauseTiming();
    services.HangUp();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OfferToContainerObservers);

// The bar is initialised once; each timed iteration covers the Post and the drain of everything
// the bar posted to itself, and fails the run if the answer caption was not shown.
void BM_OfferToAnswerShown(benchmark::State& state) {
  Services services;
  QuietWindow window;
  NoTones tones;
  ui::CallBarLogic bar(window, tones);
  bar.Init();
  for (auto _ : state) {
    state.PauseTiming();
    const auto offer = Offer();
    window.caption.clear();
    state.ResumeTiming();
    env::g_responseQueue->Post(offer);
    window.Drain(bar);
    if (window.caption != ui::kCaptionAnswer)
      state.SkipWithError("the offer was not shown");
    state.PauseTiming();
    services.HangUp();
    // Drained with timing paused, so the messages that the hang-up posts are not counted in the
    // next iteration.
    window.Drain(bar);
    state.ResumeTiming();
  }
  bar.Destroy();
}
BENCHMARK(BM_OfferToAnswerShown);

} // namespace

BENCHMARK_MAIN();
