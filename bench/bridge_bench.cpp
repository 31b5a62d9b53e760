// Media transport benchmarks: enciphered frames per second through one "RTP"
// pump serving 32 media sockets (against the same frames in the clear), the
// CPU one simulated call costs when each of 16 calls sends 50 frames a
// second each way, and what a party on the path gains by replaying frames it
// captured, cut or unchanged, and what a peer that moves and starts its
// numbers afresh loses.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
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

  // One frame from every socket, with the next sequence number, and a
  // payload of the socket's own: a socket takes no frame that it sent itself.
  void SendRound() {
    const uint16_t sequence = m_sequence++;
    m_frame.SetSequence(sequence);
    m_frame.SetTimestamp(uint32_t(sequence) * 160);
    for (size_t i = 0; i < m_sockets.size(); ++i) {
      m_frame.GetPayload()[0] = uint8_t(i);
      m_sent += uint64_t(m_sockets[i]->Send(m_frame));
    }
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
  // Frames (not keep-alives) waiting now; the last `keep` of them, as they
  // came, into `kept` when given.
  uint64_t DrainFrames(std::deque<std::vector<uint8_t>>* kept = nullptr, size_t keep = 4) {
    uint64_t frames = 0;
    uint8_t bytes[2048];
    for (ssize_t n; (n = ::recv(m_fd, bytes, sizeof bytes, 0)) >= 0;) {
      if (size_t(n) <= YRTPFrame::kHeaderSize)
        continue;
      ++frames;
      if (kept) {
        kept->emplace_back(bytes, bytes + n);
        if (kept->size() > keep)
          kept->pop_front();
      }
    }
    return frames;
  }

private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// The agent's frames carry this payload in the benchmarks below, the peer's
// another.
constexpr uint8_t kAgentFill = 0xA5;

// Sequence numbers of the frames delivered, and how many came again.
class SequenceOwner : public YRTPSocket::YSEventSink {
public:
  void OnPublicAddress(const IPPort&, const IPPort&) override {}
  void OnMediaData(const uint8_t* data, size_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++delivered;
    if (length > YRTPFrame::kHeaderSize && data[YRTPFrame::kHeaderSize] == kAgentFill)
      ++own;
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
  // The agent's own frames, come back.
  uint64_t Own() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return own;
  }

private:
  std::mutex m_mutex;
  std::set<uint16_t> m_seen;
  uint64_t delivered = 0;
  uint64_t duplicates = 0;
  uint64_t own = 0;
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
      // The agent's own frame, its payload unlike the peer's: a socket
      // takes no frame that it sent itself.
      YRTPFrame own = frame;
      own.GetPayload()[0] = kAgentFill;
      if (agent.Send(own) && replaying)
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

// An agent's media socket with its peer on 127.0.0.1, stepped every 20 ms:
// the peer (or whichever port stands in for it) sends a frame, the agent
// sends one, and what the agent sent is read where it arrived.
class MediaPath {
public:
  static constexpr int kStepMs = 20;

  explicit MediaPath(uint16_t agentOffset)
      : m_key(YMPCypher::RandomKey(16)), m_cipher(m_key), m_agent(&m_owner), m_agentOffset(agentOffset) {
    m_agent.SetCypherKey(m_key);
    m_agent.Open();
    m_agent.SetWanAddress(peer.Address());
    m_agent.GetSocket().GetEvent().Add(e_timer);
    m_next = std::chrono::steady_clock::now();
  }
  ~MediaPath() { m_agent.Close(); }

  uint16_t AgentPort() const { return m_agent.GetLocalAddress().GetPort(); }
  // The peer's frame of `step`, enciphered as it travels.
  std::vector<uint8_t> PeerDatagram(int step) { return Datagram(uint16_t(step), uint32_t(step) * 160); }
  // A frame of the peer's payload with this header, enciphered.
  std::vector<uint8_t> Datagram(uint16_t sequence, uint32_t timestamp) {
    m_frame.SetSequence(sequence);
    m_frame.SetTimestamp(timestamp);
    m_frame.SetPayloadSize(kPayload);
    std::fill(m_frame.GetPayload(), m_frame.GetPayload() + kPayload, uint8_t(0x5A));
    return m_cipher.Encrypt(m_frame);
  }
  // One step: the peer's frame from `from` (none when null; `datagram` in
  // its place when given), the agent's own, then 20 ms; returns the agent's
  // frames read at the peer and at `other` since the last step.
  std::pair<uint64_t, uint64_t> Step(int step, RawUdp* from, RawUdp* other = nullptr,
                                     const std::vector<uint8_t>* datagram = nullptr) {
    if (from)
      from->SendTo(AgentPort(), datagram ? *datagram : PeerDatagram(step));
    YRTPFrame own;
    own.SetSequence(uint16_t(step + m_agentOffset));
    own.SetTimestamp(uint32_t(step) * 160);
    own.SetPayloadSize(kPayload);
    std::fill(own.GetPayload(), own.GetPayload() + kPayload, kAgentFill);
    m_agent.Send(own);
    m_next += std::chrono::milliseconds(kStepMs);
    std::this_thread::sleep_until(m_next);
    const uint64_t atPeer = peer.DrainFrames(&agentFrames);
    return {atPeer, other ? other->DrainFrames() : 0};
  }
  // Sends the peer's frames of [first, last) without pacing, keeping at most
  // a window of them in flight; a lost datagram ends the wait after 2 s.
  void Rush(int first, int last) {
    const uint64_t base = m_owner.Delivered();
    for (int step = first; step < last; ++step) {
      peer.SendTo(AgentPort(), PeerDatagram(step));
      const uint64_t sent = uint64_t(step - first + 1);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (sent > kWindow / 4 + (m_owner.Delivered() - base) && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    }
    m_next = std::chrono::steady_clock::now();
  }

  RawUdp peer;
  std::deque<std::vector<uint8_t>> agentFrames; // the agent's last frames, as the peer got them
  SequenceOwner& Owner() { return m_owner; }

private:
  std::vector<uint8_t> m_key;
  YMPCypher::TEA m_cipher;
  SequenceOwner m_owner;
  YRTPSocket m_agent;
  uint16_t m_agentOffset;
  YRTPFrame m_frame;
  std::chrono::steady_clock::time_point m_next;
};

constexpr int kWarmSteps = 50; // a second of call before anything happens

// A party on the path sends the agent's own last 4 frames back, unchanged,
// from its port every 60 ms for 3 s. The agent's numbers run 1000 ahead of
// the peer's (argument 1) or 1000 behind (0). `at_reflector`: the agent's
// frames of those 3 s that went to the reflector; `own_taken`: the agent's
// frames delivered to it; `peer_taken`: the peer's frames delivered in those
// 3 s (of 150).
void BM_ReflectedFrames(benchmark::State& state) {
  const uint16_t offset = state.range(0) ? 1000 : uint16_t(65536 - 1000);
  for (auto _ : state) {
    MediaPath path(offset);
    RawUdp reflector;
    uint64_t atReflector = 0, atPeer = 0;
    for (int step = 0; step < kWarmSteps; ++step)
      path.Step(step, &path.peer);
    const uint64_t deliveredBefore = path.Owner().Delivered();
    for (int step = kWarmSteps; step < kWarmSteps + 150; ++step) {
      if ((step - kWarmSteps) % 3 == 0)
        for (const auto& copy : path.agentFrames)
          reflector.SendTo(path.AgentPort(), copy);
      const auto got = path.Step(step, &path.peer, &reflector);
      atPeer += got.first;
      atReflector += got.second;
    }
    state.counters["at_reflector"] = double(atReflector);
    state.counters["at_peer"] = double(atPeer);
    const uint64_t own = path.Owner().Own();
    state.counters["own_taken"] = double(own);
    state.counters["peer_taken"] = double(path.Owner().Delivered() - deliveredBefore - own);
  }
  SocketEventPumpManager::DeleteInstance();
  state.SetLabel(state.range(0) ? "agent's numbers ahead" : "agent's numbers behind");
}
BENCHMARK(BM_ReflectedFrames)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer's frames 10-13 are captured at the call's start; the peer then
// sends 40,000 more (as fast as the agent takes them), and the capture is
// sent again from another port every 60 ms for 3 s while the peer goes on.
// `at_replayer`: the agent's frames of those 3 s sent to the replayer;
// `peer_taken`: the peer's frames delivered in them (of 150).
void BM_WrapReplay(benchmark::State& state) {
  constexpr int kRushed = 40000;
  for (auto _ : state) {
    MediaPath path(1000);
    RawUdp replayer;
    std::vector<std::vector<uint8_t>> captured;
    for (int step = 0; step < kWarmSteps; ++step)
      path.Step(step, &path.peer);
    for (int step = 10; step < 14; ++step)
      captured.push_back(path.PeerDatagram(step));
    path.Rush(kWarmSteps, kWarmSteps + kRushed);
    const int from = kWarmSteps + kRushed;
    for (int step = from; step < from + 5; ++step)
      path.Step(step, &path.peer, &replayer);
    uint64_t atReplayer = 0;
    const uint64_t deliveredBefore = path.Owner().Delivered();
    for (int step = from + 5; step < from + 155; ++step) {
      if ((step - from) % 3 == 0)
        for (const auto& copy : captured)
          replayer.SendTo(path.AgentPort(), copy);
      atReplayer += path.Step(step, &path.peer, &replayer).second;
    }
    state.counters["at_replayer"] = double(atReplayer);
    state.counters["peer_taken"] = double(path.Owner().Delivered() - deliveredBefore);
    state.counters["stale_duplicates"] = double(path.Owner().Duplicates());
  }
  SocketEventPumpManager::DeleteInstance();
}
BENCHMARK(BM_WrapReplay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A party that can send from the peer's own address sends the peer's frames
// 0-3 again, four in a row, every 60 ms for 5 s, while the peer goes on.
// `duplicates`: frames delivered a second time.
void BM_SpoofedBurst(benchmark::State& state) {
  for (auto _ : state) {
    MediaPath path(1000);
    for (int step = 0; step < 2 * kWarmSteps; ++step)
      path.Step(step, &path.peer);
    std::vector<std::vector<uint8_t>> captured;
    for (int step = 0; step < 4; ++step)
      captured.push_back(path.PeerDatagram(step));
    const uint64_t deliveredBefore = path.Owner().Delivered();
    for (int step = 2 * kWarmSteps; step < 2 * kWarmSteps + 250; ++step) {
      if (step % 3 == 0)
        for (const auto& copy : captured)
          path.peer.SendTo(path.AgentPort(), copy);
      path.Step(step, &path.peer);
    }
    state.counters["duplicates"] = double(path.Owner().Duplicates());
    state.counters["delivered"] = double(path.Owner().Delivered() - deliveredBefore);
  }
  SocketEventPumpManager::DeleteInstance();
}
BENCHMARK(BM_SpoofedBurst)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer's NAT gives it a new port after a second: the old one falls
// silent and the same stream goes on from the new one. `taken_in_1s`: of
// the 50 frames the new port sends in its first second, those delivered;
// `to_new_port`: the agent's frames of that second that went there.
void BM_Rebind(benchmark::State& state) {
  for (auto _ : state) {
    MediaPath path(1000);
    RawUdp rebound;
    for (int step = 0; step < kWarmSteps; ++step)
      path.Step(step, &path.peer);
    const uint64_t deliveredBefore = path.Owner().Delivered();
    uint64_t toNewPort = 0;
    for (int step = kWarmSteps; step < 2 * kWarmSteps; ++step)
      toNewPort += path.Step(step, &rebound, &rebound).second;
    state.counters["taken_in_1s"] = double(path.Owner().Delivered() - deliveredBefore);
    state.counters["to_new_port"] = double(toNewPort);
  }
  SocketEventPumpManager::DeleteInstance();
}
BENCHMARK(BM_Rebind)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer opens its channel again and its NAT gives it a new port at the
// same moment: from a second into the call the old port falls silent and a
// new stream, its first number `shift` from where the old one stood and its
// timestamps from one packet again, comes from the new port. `taken_in_1s`:
// of the 50 frames of its first second, those delivered; `to_new_port`: the
// agent's frames of that second that went there.
void BM_MovedAndRestarted(benchmark::State& state) {
  const int shift = int(state.range(0));
  for (auto _ : state) {
    MediaPath path(1000);
    RawUdp moved;
    for (int step = 0; step < kWarmSteps; ++step)
      path.Step(step, &path.peer);
    const uint64_t deliveredBefore = path.Owner().Delivered();
    uint64_t toNewPort = 0;
    for (int i = 0; i < kWarmSteps; ++i) {
      const std::vector<uint8_t> datagram = path.Datagram(uint16_t(kWarmSteps + shift + i), uint32_t(i + 1) * 160);
      toNewPort += path.Step(kWarmSteps + i, &moved, &moved, &datagram).second;
    }
    state.counters["taken_in_1s"] = double(path.Owner().Delivered() - deliveredBefore);
    state.counters["to_new_port"] = double(toNewPort);
  }
  SocketEventPumpManager::DeleteInstance();
}
BENCHMARK(BM_MovedAndRestarted)
    ->Arg(5)
    ->Arg(100)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(-20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The last 8 bytes of each datagram cut off: the cipher works a block at a
// time, so the header and the rest of the payload still decipher.
std::vector<uint8_t> CutOneBlock(const std::vector<uint8_t>& datagram) {
  return {datagram.begin(), datagram.end() - 8};
}

// A party on the path sends the agent's own last 4 frames back, each cut by
// one cipher block, every 60 ms for 3 s: from the peer's own address while
// the peer talks (second argument 0), or from a port of its own starting
// as the peer pauses for 300 ms (1). The agent's numbers run 500 ahead of
// the peer's, or both drew the same first number (first argument 0), where
// their headers coincide frame by frame. `own_taken`: the agent's frames
// delivered to it; `peer_taken`: the peer's frames delivered during the 3 s;
// `at_attacker`: the agent's frames sent to the attacker's port;
// `peer_taken_after`: the peer's frames delivered in the 10 s after the
// attack (of 500).
void BM_CutOwnFrames(benchmark::State& state) {
  constexpr int kPauseSteps = 15;
  constexpr int kAttackSteps = 150;
  constexpr int kAfterSteps = 500;
  const uint16_t offset = uint16_t(state.range(0));
  const bool fromAnotherPort = state.range(1) != 0;
  for (auto _ : state) {
    MediaPath path(offset);
    RawUdp attacker;
    RawUdp& from = fromAnotherPort ? attacker : path.peer;
    for (int step = 0; step < kWarmSteps; ++step)
      path.Step(step, &path.peer);
    uint64_t atAttacker = 0;
    const uint64_t deliveredBefore = path.Owner().Delivered();
    for (int step = kWarmSteps; step < kWarmSteps + kAttackSteps; ++step) {
      if ((step - kWarmSteps) % 3 == 0)
        for (const auto& copy : path.agentFrames)
          from.SendTo(path.AgentPort(), CutOneBlock(copy));
      const bool peerTalks = !fromAnotherPort || step >= kWarmSteps + kPauseSteps;
      atAttacker += path.Step(step, peerTalks ? &path.peer : nullptr, &attacker).second;
    }
    const uint64_t own = path.Owner().Own();
    const uint64_t deliveredAfterAttack = path.Owner().Delivered();
    for (int step = kWarmSteps + kAttackSteps; step < kWarmSteps + kAttackSteps + kAfterSteps; ++step)
      atAttacker += path.Step(step, &path.peer, &attacker).second;
    state.counters["own_taken"] = double(path.Owner().Own());
    state.counters["peer_taken"] = double(deliveredAfterAttack - deliveredBefore - own);
    state.counters["peer_taken_after"] =
        double(path.Owner().Delivered() - deliveredAfterAttack - (path.Owner().Own() - own));
    state.counters["at_attacker"] = double(atAttacker);
  }
  SocketEventPumpManager::DeleteInstance();
  state.SetLabel(std::string(offset ? "agent 500 ahead, " : "same first number, ") +
                 (fromAnotherPort ? "another port after a pause" : "the peer's address while it talks"));
}
BENCHMARK(BM_CutOwnFrames)
    ->Args({500, 0})
    ->Args({500, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 30 frames the peer sent at the call's start, taken already, sent again
// from its own address during a 300 ms pause of the peer, whole (argument
// 0) or each cut by one cipher block (1). `delivered_again`: frames delivered a second time;
// `peer_taken_after`: the peer's frames delivered in the second after the
// pause (of 50).
void BM_ReplayInAPause(benchmark::State& state) {
  constexpr int kPauseSteps = 15;
  const bool cut = state.range(0) != 0;
  for (auto _ : state) {
    MediaPath path(1000);
    for (int step = 0; step < 2 * kWarmSteps; ++step)
      path.Step(step, &path.peer);
    std::vector<std::vector<uint8_t>> captured;
    for (int step = 10; step < 40; ++step)
      captured.push_back(cut ? CutOneBlock(path.PeerDatagram(step)) : path.PeerDatagram(step));
    const int pause = 2 * kWarmSteps;
    for (int step = pause; step < pause + kPauseSteps; ++step) {
      for (size_t k = size_t(step - pause) * 2; k < captured.size() && k < size_t(step - pause + 1) * 2; ++k)
        path.peer.SendTo(path.AgentPort(), captured[k]);
      path.Step(step, nullptr);
    }
    const uint64_t deliveredBefore = path.Owner().Delivered();
    for (int step = pause + kPauseSteps; step < pause + kPauseSteps + kWarmSteps; ++step)
      path.Step(step, &path.peer);
    state.counters["delivered_again"] = double(path.Owner().Duplicates());
    state.counters["peer_taken_after"] = double(path.Owner().Delivered() - deliveredBefore);
  }
  SocketEventPumpManager::DeleteInstance();
  state.SetLabel(cut ? "cut by one block" : "whole");
}
BENCHMARK(BM_ReplayInAPause)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Datagrams of random bytes, `rate` a second, from 64 ports of their own,
// sent a millisecond's worth at a time until stopped. Once deciphered about
// one in a thousand has the version and the call's channel.
class JunkFlood {
public:
  JunkFlood(uint16_t target, int rate) : m_thread([this, target, rate] { Run(target, rate); }) {}
  ~JunkFlood() {
    m_stop = true;
    m_thread.join();
  }
  // What was sent a second, on average so far.
  double Rate() const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
    return double(m_sent.load()) / elapsed.count();
  }

private:
  static constexpr int kPorts = 64;
  void Run(uint16_t target, int rate) {
    std::vector<std::unique_ptr<RawUdp>> ports;
    for (int i = 0; i < kPorts; ++i)
      ports.push_back(std::make_unique<RawUdp>());
    std::vector<uint8_t> junk(kPayload + YRTPFrame::kHeaderSize);
    uint64_t state = 0x9E3779B97F4A7C15u, sent = 0;
    for (int ms = 1; !m_stop; ++ms) {
      for (; sent < uint64_t(rate) * uint64_t(ms) / 1000; m_sent = ++sent) {
        for (auto& byte : junk) {
          state ^= state << 13, state ^= state >> 7, state ^= state << 17;
          byte = uint8_t(state);
        }
        ports[sent % kPorts]->SendTo(target, junk);
      }
      std::this_thread::sleep_until(m_start + std::chrono::milliseconds(ms));
    }
  }
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_sent{0};
  const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  std::thread m_thread; // last: it reads the members above
};

// The peer's NAT gives it a new port, ten times in one call, while random
// datagrams arrive at `rate` a second from 64 ports: each time the old port
// falls silent and the same stream goes on from the new one.
// `follow_ms_median`/`follow_ms_max`: from the new port's first frame to the
// first of the agent's frames arriving there (at most 10 s, steps of 20 ms);
// `not_followed`: tries that took longer.
void BM_RebindUnderFlood(benchmark::State& state) {
  constexpr int kTries = 10;
  constexpr int kGiveUpSteps = 500;
  const int rate = int(state.range(0));
  for (auto _ : state) {
    MediaPath path(1000);
    int step = 0;
    for (; step < kWarmSteps; ++step)
      path.Step(step, &path.peer);
    std::vector<int> followMs;
    int notFollowed = 0;
    {
      std::unique_ptr<JunkFlood> flood = rate ? std::make_unique<JunkFlood>(path.AgentPort(), rate) : nullptr;
      std::unique_ptr<RawUdp> previous; // kept open: its port is not given out again
      for (int i = 0; i < kWarmSteps; ++i, ++step)
        path.Step(step, &path.peer);
      for (int t = 0; t < kTries; ++t) {
        auto rebound = std::make_unique<RawUdp>();
        int steps = 0;
        while (steps < kGiveUpSteps && path.Step(step++, rebound.get(), rebound.get()).second == 0)
          ++steps;
        if (steps == kGiveUpSteps)
          ++notFollowed;
        else
          followMs.push_back((steps + 1) * MediaPath::kStepMs);
        for (int i = 0; i < 10; ++i)
          path.Step(step++, rebound.get(), rebound.get());
        previous = std::move(rebound);
      }
      if (flood)
        state.counters["junk_per_s"] = flood->Rate();
    }
    std::sort(followMs.begin(), followMs.end());
    state.counters["follow_ms_median"] = followMs.empty() ? -1 : followMs[followMs.size() / 2];
    state.counters["follow_ms_max"] = followMs.empty() ? -1 : followMs.back();
    state.counters["not_followed"] = notFollowed;
  }
  SocketEventPumpManager::DeleteInstance();
  state.SetLabel(std::to_string(rate) + " junk datagrams/s");
}
BENCHMARK(BM_RebindUnderFlood)
    ->Arg(0)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A path that delivers every datagram twice, from the call's start.
// `taken`: the peer's frames delivered (of 300); `duplicates`: delivered twice.
void BM_DuplicatingPath(benchmark::State& state) {
  constexpr int kSteps = 300;
  for (auto _ : state) {
    MediaPath path(1000);
    for (int step = 0; step < kSteps; ++step) {
      const std::vector<uint8_t> datagram = path.PeerDatagram(step);
      path.peer.SendTo(path.AgentPort(), datagram);
      path.Step(step, &path.peer, nullptr, &datagram);
    }
    state.counters["taken"] = double(path.Owner().Delivered() - path.Owner().Duplicates());
    state.counters["duplicates"] = double(path.Owner().Duplicates());
  }
  SocketEventPumpManager::DeleteInstance();
}
BENCHMARK(BM_DuplicatingPath)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
