// The network media path of one call: two voice sessions in this process
// through the loopback bridge, each sending a 20 ms buffer to the other
// every 20 ms of real time (Transmitter::Send to the far Receiver::Read),
// over UDP or tunnelled through the bridge, codecs 1 and 20. "cpu_pct" is
// the process's CPU time per second of call, as a share of one core (both
// ends, and for the tunnel the loopback bridge's relaying too). Its parts run
// alone in the same program: the channel coding of both directions (on the
// test clock), and two enciphered media sockets in one "RTP" pump exchanging
// the same frames in real time. The ratio of the call to the sum of its
// parts is printed at the end. Run the cases interleaved on a shared machine
// (--benchmark_repetitions=3 --benchmark_enable_random_interleaving=true).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "media/yrtp_socket.h"
#include "network/ip_socket.h"
#include "network/socket_event_pump_manager.h"
#include "peer_bridge/loopback_bridge.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "runtime/tick.h"
#include "session/ypp_session.h"

namespace {

constexpr uint32_t kStepMs = 20;
constexpr int kSteps = 250; // 5 s of call
constexpr auto kSetupLimit = std::chrono::seconds(20);

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

bool WaitFor(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + kSetupLimit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A second of speech-like audio: two tones under a slowly changing level.
std::vector<uint8_t> TestSignal(uint32_t rate) {
  std::vector<uint8_t> pcm(size_t(rate) * 2);
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const double t = double(i) / rate;
    const double level = 6000 + 4000 * std::sin(2 * std::numbers::pi * 3 * t);
    const double v = level * (std::sin(2 * std::numbers::pi * 440 * t) + 0.5 * std::sin(2 * std::numbers::pi * 1870 * t));
    const auto s = int16_t(std::lround(v));
    std::memcpy(pcm.data() + 2 * i, &s, 2);
  }
  return pcm;
}

// Each case's CPU share in every repetition, for the ratios of the medians
// printed at the end.
std::map<std::string, std::vector<double>>& Results() {
  static std::map<std::string, std::vector<double>> results;
  return results;
}
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
std::string Key(const char* part, int64_t codec) { return std::string(part) + "/" + std::to_string(codec); }

double CpuShare(benchmark::State& state, double cpuSeconds) {
  const double audioSeconds = double(state.iterations()) * kStepMs / 1000;
  const double share = audioSeconds > 0 ? 100 * cpuSeconds / audioSeconds : 0;
  state.counters["cpu_pct"] = share;
  return share;
}

// One end of the call: offers one codec, counts its channels.
class Party : public YPPSession::YPPSEventSink {
public:
  explicit Party(unsigned codec) : m_codec(codec) {}
  void OnCallIncoming(YPPSession*) override {}
  void OnCallAlerting(YPPSession*) override {}
  void OnCallConnected(YPPSession*) override { ++connected; }
  void OnCallReleased(YPPSession*, int, int) override {}
  void OnDTMF(YPPSession*, const std::string&, int) override {}
  void OnForward(YPPSession*, const BaseUserInfo&) override {}
  void OnDurationLimit(YPPSession*, int) override {}
  void GetCapabilities(YPPSession*, std::vector<unsigned>& ids) override { ids = {m_codec}; }
  void OnChannelOpened(YPPSession*, const YPPCodecAudioInfo&) override { ++opened; }
  void OnChannelClosed(YPPSession*, const YPPCodecAudioInfo&) override {}
  void OnTick(YPPSession*) override {}
  std::atomic<int> opened{0};
  std::atomic<int> connected{0};

private:
  const unsigned m_codec;
};

bool MediaPathOpen(YPPSession& s) {
  return s.GetYrtpViaTCP() || s.GetRemoteCallInfo().GetYrtpViaTCP() ||
         s.GetMediaSocket().GetSocket().GetSendAddress().GetPort() != 0;
}

void BM_NetworkCall(benchmark::State& state) {
  const auto codec = unsigned(state.range(0));
  const bool tunnel = state.range(1) != 0;
  SocketEventPumpManager::DeleteInstance();
  if (tunnel)
    PIPSocket::SetRouteTableReader([](PIPSocket::RouteTable& table) {
      table.clear();
      return true;
    });
  auto bridge = std::make_unique<peer::LoopbackBridge>();
  Party callerParty(codec), calleeParty(codec);
  auto caller = std::make_unique<YPPSession>(1, &callerParty, IPPort());
  auto callee = std::make_unique<YPPSession>(0, &calleeParty, IPPort());
  const std::vector<uint8_t> key = YMPCypher::RandomKey(12);
  YMPSignal description(e_sig_bridge);
  Sig::Bridge wrapped(&description);
  wrapped.SetGUID(YMPCypher::RandomKey(16));
  wrapped.SetKey(key);
  bool ready = bridge->Start();
  wrapped.SetBridgeListener(bridge->GetAddress().AsString());
  for (YPPSession* s : {caller.get(), callee.get()}) {
    s->SetBridgeKey(key);
    s->GetEvent().Bind(YPPSession::PumpGroup());
    ready = ready && s->ConnectBridge(wrapped) == 1;
  }
  ready = ready && WaitFor([&] { return callee->GetState() == YPPSession::e_yppAlerting; }) && callee->Answer() &&
          WaitFor([&] {
            return callerParty.opened.load() == 2 && calleeParty.opened.load() == 2 && calleeParty.connected.load() &&
                   MediaPathOpen(*caller) && MediaPathOpen(*callee);
          });
  PIPSocket::SetRouteTableReader(nullptr);
  if (!ready) {
    state.SkipWithError("the call did not come up");
    return;
  }

  YPPSession* ends[] = {caller.get(), callee.get()};
  const pelta::Format format = caller->GetChannel().GetTransmitter().GetInfo().GetSpeechInfo().format;
  const std::vector<uint8_t> pcm = TestSignal(format.sampleRate);
  const uint32_t step = format.CalcSize(kStepMs);
  std::vector<uint8_t> speaker(step);
  size_t at = 0;
  const double start = ProcessCpuSeconds();
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (at + step > pcm.size())
      at = 0;
    for (YPPSession* s : ends)
      s->GetChannel().GetTransmitter().Send(pelta::Buffer(const_cast<uint8_t*>(pcm.data() + at), step), nullptr);
    at += step;
    next += std::chrono::milliseconds(kStepMs);
    std::this_thread::sleep_until(next);
    for (YPPSession* s : ends) {
      pelta::Buffer out(speaker.data(), step);
      s->GetChannel().GetReceiver().Read(out, nullptr);
      benchmark::DoNotOptimize(speaker.data());
    }
  }
  Results()[Key(tunnel ? "tunnel" : "udp", codec)].push_back(CpuShare(state, ProcessCpuSeconds() - start));
  const unsigned sent = caller->GetChannel().GetTransmitter().GetFramesSent() +
                        callee->GetChannel().GetTransmitter().GetFramesSent();
  const unsigned played = caller->GetChannel().GetReceiver().GetReceived() +
                          callee->GetChannel().GetReceiver().GetReceived() -
                          caller->GetChannel().GetReceiver().GetLost() - callee->GetChannel().GetReceiver().GetLost();
  state.counters["played"] = sent ? double(played) / sent : 0;
  state.SetLabel(std::string(tunnel ? "tunnel" : "UDP") + ", codec " + std::to_string(codec));
  caller.reset();
  callee.reset();
  bridge.reset();
  SocketEventPumpManager::DeleteInstance();
}

// Hands every sent frame straight to the receiver, as the far end's pump would.
class Loop : public YPPChannel::Owner {
public:
  std::string TakeInbandDTMF() override { return {}; }
  void SendFrame(const YRTPFrame& frame) override { receiver->Write(frame.data(), frame.size()); }
  YPPChannel::Receiver* receiver = nullptr;
};

// Part one: coding both directions, on the test clock.
void BM_PartChannelCoding(benchmark::State& state) {
  const auto codec = unsigned(state.range(0));
  rt::TestClock clock;
  Loop loops[2];
  std::unique_ptr<YPPChannel> channels[2];
  for (int i = 0; i < 2; ++i) {
    channels[i] = std::make_unique<YPPChannel>(&loops[i]);
    loops[i].receiver = &channels[i]->GetReceiver();
    if (!channels[i]->GetTransmitter().Open(codec) || !channels[i]->GetReceiver().Open(codec)) {
      state.SkipWithError("codec does not open");
      return;
    }
  }
  const pelta::Format format = channels[0]->GetTransmitter().GetInfo().GetSpeechInfo().format;
  const std::vector<uint8_t> pcm = TestSignal(format.sampleRate);
  const uint32_t step = format.CalcSize(kStepMs);
  std::vector<uint8_t> speaker(step);
  size_t at = 0;
  const double start = ThreadCpuSeconds();
  for (auto _ : state) {
    if (at + step > pcm.size())
      at = 0;
    for (auto& channel : channels) {
      channel->GetTransmitter().Send(pelta::Buffer(const_cast<uint8_t*>(pcm.data() + at), step), nullptr);
      pelta::Buffer out(speaker.data(), step);
      channel->GetReceiver().Read(out, nullptr);
      benchmark::DoNotOptimize(speaker.data());
    }
    at += step;
    clock.Advance(kStepMs);
  }
  Results()[Key("coding", codec)].push_back(CpuShare(state, ThreadCpuSeconds() - start));
}

class CountingOwner : public YRTPSocket::YSEventSink {
public:
  void OnPublicAddress(const IPPort&, const IPPort&) override {}
  void OnMediaData(const uint8_t*, size_t) override { ++frames; }
  std::atomic<unsigned> frames{0};
};

// Part two: the same frames each way between two enciphered media sockets
// of one "RTP" pump, in real time.
void BM_PartMediaSockets(benchmark::State& state) {
  const auto codec = unsigned(state.range(0));
  SocketEventPumpManager::DeleteInstance();
  // The frames the coding makes: their size and how often.
  Loop loop;
  YPPChannel channel(&loop);
  if (!channel.GetTransmitter().Open(codec)) {
    state.SkipWithError("codec does not open");
    return;
  }
  const YPPCodecAudioInfo info = channel.GetTransmitter().GetInfo();
  const uint32_t packetMs = info.GetPacketSamples() * 1000 / info.GetSpeechInfo().format.sampleRate;
  YRTPFrame frame;
  frame.SetPayloadSize(info.GetPacketPayload());

  CountingOwner owner;
  const std::vector<uint8_t> key = YMPCypher::RandomKey(12);
  std::unique_ptr<YRTPSocket> sockets[2];
  for (auto& socket : sockets) {
    socket = std::make_unique<YRTPSocket>(&owner);
    socket->SetCypherKey(key);
    socket->Open();
  }
  for (int i = 0; i < 2; ++i)
    sockets[i]->SetLanAddress(IPPort(PIPSocket::Address::GetLoopback(), sockets[1 - i]->GetLocalAddress().GetPort()));
  unsigned sent = 0;
  uint32_t due = 0; // ms of audio not yet sent as a packet
  uint16_t sequence = 1;
  const double start = ProcessCpuSeconds();
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (due += kStepMs; due >= packetMs; due -= packetMs) {
      frame.SetSequence(sequence++);
      for (auto& socket : sockets)
        sent += unsigned(socket->Send(frame));
    }
    next += std::chrono::milliseconds(kStepMs);
    std::this_thread::sleep_until(next);
  }
  Results()[Key("sockets", codec)].push_back(CpuShare(state, ProcessCpuSeconds() - start));
  state.counters["received"] = sent ? double(owner.frames.load()) / sent : 0;
  for (auto& socket : sockets)
    socket.reset();
  SocketEventPumpManager::DeleteInstance();
}

void PrintRatios() {
  const auto& r = Results();
  for (const char* transport : {"udp", "tunnel"})
    for (const int codec : {1, 20}) {
      const auto call = r.find(Key(transport, codec));
      const auto coding = r.find(Key("coding", codec));
      const auto sockets = r.find(Key("sockets", codec));
      if (call == r.end() || coding == r.end() || sockets == r.end())
        continue;
      const double parts = Median(coding->second) + Median(sockets->second);
      if (parts <= 0)
        continue;
      std::printf("%s codec %d (medians): call %.3f%% of a core, parts %.3f%% + %.3f%%, ratio %.2f\n", transport,
                  codec, Median(call->second), Median(coding->second), Median(sockets->second),
                  Median(call->second) / parts);
    }
}

} // namespace

BENCHMARK(BM_NetworkCall)
    ->Args({1, 0})
    ->Args({20, 0})
    ->Args({1, 1})
    ->Args({20, 1})
    ->Iterations(kSteps)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Fixed counts: every run is a measured one, so each enters the medians.
BENCHMARK(BM_PartChannelCoding)->Arg(1)->Arg(20)->Iterations(10 * kSteps);
BENCHMARK(BM_PartMediaSockets)->Arg(1)->Arg(20)->Iterations(kSteps)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatios();
  return 0;
}
