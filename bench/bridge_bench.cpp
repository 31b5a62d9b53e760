// Media transport benchmarks: enciphered frames per second through one "RTP"
// pump serving 32 media sockets (against the same frames in the clear), the
// CPU one simulated call costs when each of 16 calls sends 50 frames a
// second each way, and what a party on the path gains by replaying frames it
// captured.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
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

// A plain UDP socket on 127.0.0.1 that counts the frames it is sent.
class RawUdp {
public:
  RawUdp() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &size);
    m_port = ntohs(addr.sin_port);
  }
  ~RawUdp() { ::close(m_fd); }
  IPPort Address() const { return IPPort(PIPSocket::Address::GetLoopback(), m_port); }
  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  // Frames (not keep-alives) waiting now.
  uint64_t DrainFrames() {
    uint64_t frames = 0;
    uint8_t bytes[2048];
    for (ssize_t n; (n = ::recv(m_fd, bytes, sizeof bytes, 0)) >= 0;)
      frames += size_t(n) > YRTPFrame::kHeaderSize ? 1 : 0;
    return frames;
  }

private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// Sequence numbers of the frames delivered, and how many came again.
class SequenceOwner : public YRTPSocket::YSEventSink {
public:
  void OnPublicAddress(const IPPort&, const IPPort&) override {}
  void OnMediaData(const uint8_t* data, size_t) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++delivered;
    if (!m_seen.insert(uint16_t(data[2] << 8 | data[3])).second)
      ++duplicates;
  }
  uint64_t Delivered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return delivered;
  }
  uint64_t Duplicates() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return duplicates;
  }

private:
  std::mutex m_mutex;
  std::set<uint16_t> m_seen;
  uint64_t delivered = 0;
  uint64_t duplicates = 0;
};

// The agent and the peer exchange a frame every 20 ms. After a second, a
// party on the path that captured the peer's last 4 frames sends them again,
// unchanged, from its own port every 60 ms for 5 s. `taken_pct` is the share
// of the agent's frames of those 5 s that reached the replayer;
// `stale_duplicates` the frames delivered to the agent a second time.
void BM_ReplayedFrames(benchmark::State& state) {
  constexpr int kStepMs = 20;
  constexpr int kWarmSteps = 50;
  constexpr int kReplaySteps = 250;
  constexpr int kReplayEverySteps = 3;
  constexpr size_t kCaptured = 4;
  const std::vector<uint8_t> key = YMPCypher::RandomKey(16);
  const YMPCypher::TEA cipher(key);
  for (auto _ : state) {
    SequenceOwner owner;
    YRTPSocket agent(&owner);
    agent.SetCypherKey(key);
    agent.Open();
    RawUdp peer, replayer;
    agent.SetWanAddress(peer.Address());
    agent.GetSocket().GetEvent().Add(e_timer);
    const uint16_t agentPort = agent.GetLocalAddress().GetPort();

    YRTPFrame frame;
    frame.SetPayloadSize(kPayload);
    std::vector<std::vector<uint8_t>> captured;
    uint64_t sentInReplay = 0, atPeer = 0, atReplayer = 0;
    auto next = std::chrono::steady_clock::now();
    for (int step = 0; step < kWarmSteps + kReplaySteps; ++step) {
      frame.SetSequence(uint16_t(step));
      frame.SetTimestamp(uint32_t(step) * 160);
      const std::vector<uint8_t> datagram = cipher.Encrypt(frame);
      peer.SendTo(agentPort, datagram);
      if (step >= kWarmSteps - int(kCaptured) && captured.size() < kCaptured)
        captured.push_back(datagram);
      const bool replaying = step >= kWarmSteps;
      if (replaying && (step - kWarmSteps) % kReplayEverySteps == 0)
        for (const auto& copy : captured)
          replayer.SendTo(agentPort, copy);
      if (agent.Send(frame) && replaying)
        ++sentInReplay;
      next += std::chrono::milliseconds(kStepMs);
      std::this_thread::sleep_until(next);
      const uint64_t toPeer = peer.DrainFrames();
      const uint64_t toReplayer = replayer.DrainFrames();
      if (replaying) {
        atPeer += toPeer;
        atReplayer += toReplayer;
      }
    }
    agent.Close();
    state.counters["taken_pct"] = sentInReplay ? 100.0 * double(atReplayer) / double(sentInReplay) : 0;
    state.counters["at_peer"] = double(atPeer);
    state.counters["at_replayer"] = double(atReplayer);
    state.counters["delivered"] = double(owner.Delivered());
    state.counters["stale_duplicates"] = double(owner.Duplicates());
  }
  SocketEventPumpManager::DeleteInstance();
}
BENCHMARK(BM_ReplayedFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
