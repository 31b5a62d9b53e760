// Media transport benchmarks: enciphered frames per second through one "RTP"
// pump serving 32 media sockets (against the same frames in the clear), and
// the CPU one simulated call costs when each of 16 calls sends 50 frames a
// second each way.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "media/yrtp_socket.h"
#include "network/socket_event_pump_group.h"
#include "network/socket_event_pump_manager.h"
#include "protocol/ymp_cypher.h"

namespace {

constexpr int kSockets = 32; // one full "RTP" pump
constexpr int kCalls = kSockets / 2;
constexpr size_t kPayload = 160; // 20 ms of G.711
constexpr uint64_t kWindow = 512; // frames in flight before the sender waits

class CountingOwner : public YRTPSocket::YSEventSink {
public:
  void OnPublicAddress(const IPPort&, const IPPort&) override {}
  void OnMediaData(const uint8_t*, size_t) override { ++frames; }
  std::atomic<uint64_t> frames{0};
};

// 16 pairs of media sockets in one pump, each sending to its partner.
class Calls {
public:
  explicit Calls(bool enciphered) {
    const std::vector<uint8_t> key = YMPCypher::RandomKey(16);
    for (int i = 0; i < kSockets; ++i) {
      m_sockets.push_back(std::make_unique<YRTPSocket>(&m_owner));
      if (enciphered)
        m_sockets.back()->SetCypherKey(key);
      m_sockets.back()->Open();
    }
    for (int i = 0; i < kSockets; ++i) {
      const IPPort partner(PIPSocket::Address::GetLoopback(), m_sockets[i ^ 1]->GetLocalAddress().GetPort());
      m_sockets[i]->SetWanAddress(partner);
    }
    m_frame.SetPayloadSize(kPayload);
    // Each receiver takes a source only after its probation: run it first,
    // so that the figures count the media of adopted sources alone.
    for (int i = 0; i < YRTPSourceLearner::kProbation; ++i)
      SendRound();
    m_sent = kSockets; // the last round's frames: one taken by each receiver
    Drain();
  }
  ~Calls() {
    m_sockets.clear();
    SocketEventPumpManager::DeleteInstance();
  }
  size_t PumpCount() const { return SocketEventPumpManager::Instance().GetPumps(RTPPumpGroup()).size(); }

  // One frame from every socket, with the next sequence number.
  void SendRound() {
    const uint16_t sequence = m_sequence++;
    m_frame.SetSequence(sequence);
    m_frame.SetTimestamp(uint32_t(sequence) * 160);
    for (auto& socket : m_sockets)
      m_sent += uint64_t(socket->Send(m_frame));
  }
  void WaitWithin(uint64_t window) {
    while (m_sent - m_owner.frames.load() > window)
      std::this_thread::yield();
  }
  // Lost datagrams would leave the sender waiting: give up after a while.
  void Drain() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (m_owner.frames.load() < m_sent && std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
  }
  uint64_t Received() const { return m_owner.frames.load(); }
  uint64_t Sent() const { return m_sent; }

private:
  CountingOwner m_owner;
  std::vector<std::unique_ptr<YRTPSocket>> m_sockets;
  YRTPFrame m_frame;
  uint16_t m_sequence = 0;
  uint64_t m_sent = 0;
};

void BM_FramesThroughOneRtpPump(benchmark::State& state) {
  const bool enciphered = state.range(0) != 0;
  Calls calls(enciphered);
  for (auto _ : state) {
    calls.SendRound();
    calls.WaitWithin(kWindow);
  }
  calls.Drain();
  state.SetItemsProcessed(int64_t(calls.Received()));
  state.counters["pumps"] = double(calls.PumpCount());
  state.counters["lost"] = double(calls.Sent() - calls.Received());
  state.SetLabel(enciphered ? "TEA, 160-byte payload" : "clear, 160-byte payload");
}
BENCHMARK(BM_FramesThroughOneRtpPump)->Arg(1)->Arg(0)->UseRealTime();

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// 16 calls, each socket sending one frame every 20 ms: the process's CPU
// time per call and second of call, sending and receiving both counted.
void BM_CpuPerSimulatedCall(benchmark::State& state) {
  constexpr int kRoundsPerSecond = 50;
  const int seconds = int(state.range(0));
  Calls calls(true);
  double cpu = 0;
  for (auto _ : state) {
    const double cpuStart = ProcessCpuSeconds();
    auto next = std::chrono::steady_clock::now();
    for (int round = 0; round < seconds * kRoundsPerSecond; ++round) {
      calls.SendRound();
      next += std::chrono::milliseconds(1000 / kRoundsPerSecond);
      std::this_thread::sleep_until(next);
    }
    calls.Drain();
    cpu += ProcessCpuSeconds() - cpuStart;
  }
  const double callSeconds = double(kCalls) * seconds * double(state.iterations());
  state.counters["cpu_pct_per_call"] = 100.0 * cpu / callSeconds;
  state.counters["us_cpu_per_frame"] = 1e6 * cpu / double(calls.Sent());
  state.counters["lost"] = double(calls.Sent() - calls.Received());
}
BENCHMARK(BM_CpuPerSimulatedCall)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
