// The parts of a call's media path measured alone, and what the benchmarks
// of the whole path share: CPU clocks, a test signal, the results kept for
// the ratios printed at the end, and a call between two voice sessions
// through the loopback bridge. Included by one benchmark program each.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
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

namespace mediabench {


constexpr uint32_t kStepMs = 20;
constexpr int kSteps = 250; // 5 s of call
constexpr auto kSetupLimit = std::chrono::seconds(20);

inline double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

inline bool WaitFor(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + kSetupLimit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A second of speech-like audio: two tones under a slowly changing level.
inline std::vector<uint8_t> TestSignal(uint32_t rate) {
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
inline std::map<std::string, std::vector<double>>& Results() {
  static std::map<std::string, std::vector<double>> results;
  return results;
}
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
inline std::string Key(const char* part, int64_t codec) { return std::string(part) + "/" + std::to_string(codec); }

inline double CpuShare(benchmark::State& state, double cpuSeconds) {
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

inline bool MediaPathOpen(YPPSession& s) {
  return s.GetYrtpViaTCP() || s.GetRemoteCallInfo().GetYrtpViaTCP() ||
         s.GetMediaSocket().GetSocket().GetSendAddress().GetPort() != 0;
}

// A call between two voice sessions of one codec through the loopback
// bridge, answered, both channels open both ways; over UDP, or tunnelled
// through the bridge. Leaves the pumps when it goes.
class SessionCall {
public:
  ~SessionCall() {
    caller.reset();
    callee.reset();
    bridge.reset();
    SocketEventPumpManager::DeleteInstance();
  }
  bool Start(unsigned codec, bool tunnel) {
    SocketEventPumpManager::DeleteInstance();
    if (tunnel)
      PIPSocket::SetRouteTableReader([](PIPSocket::RouteTable& table) {
        table.clear();
        return true;
      });
    bridge = std::make_unique<peer::LoopbackBridge>();
    callerParty = std::make_unique<Party>(codec);
    calleeParty = std::make_unique<Party>(codec);
    caller = std::make_unique<YPPSession>(1, callerParty.get(), IPPort());
    callee = std::make_unique<YPPSession>(0, calleeParty.get(), IPPort());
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
              return callerParty->opened.load() == 2 && calleeParty->opened.load() == 2 &&
                     calleeParty->connected.load() && MediaPathOpen(*caller) && MediaPathOpen(*callee);
            });
    PIPSocket::SetRouteTableReader(nullptr);
    return ready;
  }

  std::unique_ptr<peer::LoopbackBridge> bridge;
  std::unique_ptr<Party> callerParty, calleeParty;
  // Destroyed before their parties.
  std::unique_ptr<YPPSession> caller, callee;
};

// Hands every sent frame straight to the receiver, as the far end's pump would.
class Loop : public YPPChannel::Owner {
public:
  std::string TakeInbandDTMF() override { return {}; }
  void SendFrame(const YRTPFrame& frame) override { receiver->Write(frame.data(), frame.size()); }
  YPPChannel::Receiver* receiver = nullptr;
};

// Part one: coding both directions, on the test clock.
inline void BM_PartChannelCoding(benchmark::State& state) {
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
inline void BM_PartMediaSockets(benchmark::State& state) {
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

} // namespace mediabench
