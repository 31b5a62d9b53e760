// Client session wrapper: session events (a notify signal copied on the
// network thread) delivered per second to the application's sink on the GUI
// thread, and the round trip of the last-guid query from a network thread
// (median, p99), on the plain loop and on the wx loop. The wx cases need an
// X display:
//   xvfb-run -a client_wrap_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "gui_loops.h"
#include "client_wrap/ymp_client_session_wrap.h"
#include "protocol/ymp_enums.h"

namespace {

using benchgui::PlainGui;
using benchgui::WxGui;
using benchgui::WxReady;

// Each round of SessionEventsToGui raises this many notifies. The sink stops the loop only when
// its count reaches exactly this number.
constexpr int kEventBatch = 20000;
constexpr int kQueryBatch = 2000;

// Counts notifies and answers the query; the rest is never raised here.
class CountingSink : public YMPClientSessionWrap::CSWEventSink {
public:
  // Reset at the start of every round, so a count left over from an earlier round cannot stop the
  // loop too early.
  int notifies = 0;
  // Set by SessionEventsToGui and called after each count, so it sees the count that includes this
  // notify.
  std::function<void()> onNotify;
  // LastGUIDRoundTrip uses the logout event as its end-of-round marker.
  std::function<void()> onLogout;

  void OnNotify(YMPClientSessionWrap*, Sig::Notify&) override {
    ++notifies;
    if (onNotify)
      onNotify();
  }
  // The answer to the timed query: 16 bytes are assigned on each call, and that cost is part of
  // the round trip.
  void GetLastGUID(YMPClientSessionWrap*, std::vector<uint8_t>& guid) override { guid.assign(16, 0x5A); }
  void OnLogout(YMPClientSessionWrap*, int) override {
    if (onLogout)
      onLogout();
  }
  void OnBaseUserInfo(YMPClientSessionWrap*, const BaseUserInfo&) override {}
  void OnBaseGroupInfo(YMPClientSessionWrap*, const BaseGroupInfo&) override {}
  void OnLoginResult(YMPClientSessionWrap*, int) override {}
  void OnInteractAck(YMPClientSessionWrap*, Sig::InteractAck&, Sig::Interact&) override {}
  void OnInteract(YMPClientSessionWrap*, Sig::Interact&) override {}
  void OnUserInfo(YMPClientSessionWrap*, Sig::UserInfo&) override {}
  void OnServerInfo(YMPClientSessionWrap*, Sig::ServerInfo&) override {}
  void OnUserData(YMPClientSessionWrap*, Sig::SetUserData&) override {}
  void GetCapabilities(YMPClientSessionWrap*, std::vector<unsigned>&) override {}
  void OnRelatedUsers(YMPClientSessionWrap*, const RelatedUserMap&) override {}
};

// Each round a network thread pushes the whole batch through the wrap's dispatcher while this
// thread runs the loop. Run returns only after the sink has seen the last notify, so the real time
// covers delivering every event.
template <class Gui> void SessionEventsToGui(benchmark::State& state) {
  // The check comes before the Gui is built, so the wx case never builds a loop without a display.
  if (std::is_same_v<Gui, WxGui> && !WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  Gui gui;
  CountingSink sink;
  YMPClientSessionWrap wrap(5, &sink);
  sink.onNotify = [&] {
    if (sink.notifies == kEventBatch)
      gui.Stop();
  };
  // One signal with 200 bytes of content, built once and reused by every round.
  YMPSignal notify(e_sig_notify);
  notify.SetString(e_ele_content, std::string(200, 'n'));
  for (auto _ : state) {
    sink.notifies = 0;
    std::thread network([&] {
      // The copy and its wrapper are made on the network thread, once per round, not once per
      // notify.
      YMPSignal copy = notify;
      Sig::Notify wrapped(&copy);
      for (int i = 0; i < kEventBatch; ++i)
        wrap.GetDispatcher().OnNotify(&wrap, wrapped);
    });
    gui.Run();
    network.join();
  }
  state.SetItemsProcessed(state.iterations() * kEventBatch);
}

// The network thread times each query on its own, and after its batch it raises a logout that
// stops this round's loop.
template <class Gui> void LastGUIDRoundTrip(benchmark::State& state) {
  if (std::is_same_v<Gui, WxGui> && !WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  Gui gui;
  CountingSink sink;
  YMPClientSessionWrap wrap(5, &sink);
  sink.onLogout = [&] { gui.Stop(); };
  // Only the network thread writes to this vector, and it is read only after every join, so the
  // two threads never touch it at once.
  std::vector<double> micros;
  for (auto _ : state) {
    std::thread network([&] {
      std::vector<uint8_t> guid;
      for (int i = 0; i < kQueryBatch; ++i) {
        auto start = std::chrono::steady_clock::now();
        wrap.GetDispatcher().GetLastGUID(&wrap, guid);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(guid.data());
      }
      wrap.GetDispatcher().OnLogout(&wrap, 0); // ends this round's loop
    });
    gui.Run();
    network.join();
  }
  // The median sits at index size/2 and p99 at size*99/100. For example, one round gives 2000
  // samples, so the indices are 1000 and 1980.
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.SetItemsProcessed(state.iterations() * kQueryBatch);
}

} // namespace

BENCHMARK_TEMPLATE(SessionEventsToGui, PlainGui)->Name("SessionEventsToGui/plain")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(SessionEventsToGui, WxGui)->Name("SessionEventsToGui/wx")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(LastGUIDRoundTrip, PlainGui)->Name("LastGUIDRoundTrip/plain")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(LastGUIDRoundTrip, WxGui)->Name("LastGUIDRoundTrip/wx")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
