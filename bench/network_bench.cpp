// Network library benchmarks: TCP throughput through one pump against a
// plain blocking pair, UDP datagrams through the "RTP" group, wake-up
// latency from Trigger to the sink, and 1,000 concurrent connections.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "network/socket_event_pump.h"
#include "network/socket_event_pump_manager.h"
#include "network/socket_tcp.h"
#include "network/socket_udp.h"

namespace {

// Port 0 lets the system choose a free loopback port; the benchmarks read the real address back
// with GetLocalAddress.
const IPPort kLoopback(PIPSocket::Address::GetLoopback(), 0);
constexpr size_t kChunk = 64 * 1024;
// Each iteration is 8 MiB sent as 64 KiB chunks, which is 128 writes.
constexpr size_t kBytesPerIteration = 8 * 1024 * 1024;

// This busy-waits with yield and has no timeout, so a condition that never becomes true hangs the
// benchmark.
void SpinUntil(const std::function<bool()>& done) {
  while (!done())
    std::this_thread::yield();
}

// Counts what arrives; reads everything available during OnRead.
class CountingSink : public SocketBase::EventSink {
public:
  // These counters are updated from sink callbacks and read by the benchmark thread polling in
  // SpinUntil.
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> datagrams{0};
  std::atomic<uint64_t> timers{0};
  std::atomic<bool> connected{false};
  // When set, the sink belongs to a listening socket, and OnRead hands the socket to this callback
  // instead of reading data.
  std::function<void(SocketBase*)> onListen;

  void OnRead(SocketBase* s, PBYTEArray& scratch) override {
    if (onListen) {
      onListen(s);
      return;
    }
    // Scratch grows to at least kChunk on first use and is reused on later calls.
    if (scratch.size() < kChunk)
      scratch.resize(kChunk);
    // This drains until a read fails or yields zero bytes. The length goes in as the buffer
    // capacity and comes back as the bytes read.
    for (;;) {
      size_t length = scratch.size();
      // Datagrams are counted one by one and their bytes are also added to bytes.
      if (s->GetType() == SocketBase::e_datagram) {
        IPPort from;
        if (!s->ReadFrom(scratch.data(), length, from) || length == 0)
          return;
        ++datagrams;
      } else if (!s->Read(scratch.data(), length) || length == 0) {
        return;
      }
      bytes += length;
    }
  }
  void OnWrite(SocketBase*, PBYTEArray&) override {}
  void OnTimer(SocketBase*) override { ++timers; }
  void OnOpen(SocketBase*) override {}
  void OnConnect(SocketBase*, int error) override { connected = error == 0; }
  void OnClose(SocketBase*) override {}
};

void BM_TcpThroughOnePump(benchmark::State& state) {
  const SocketEventPumpGroup group("bench-tcp");
  CountingSink listenSink, serverSink, clientSink;
  SocketTCP listener(&listenSink);
  std::unique_ptr<SocketTCP> server;
  std::atomic<bool> accepted{false};
  // This runs when the listener becomes readable. It makes the server socket, gives it read
  // interest before Accept, and sets accepted for the spin below.
  listenSink.onListen = [&](SocketBase* s) {
    server = std::make_unique<SocketTCP>(&serverSink);
    server->GetEvent().Add(e_read);
    server->Accept(*s);
    accepted = true;
  };
  listener.GetEvent().Add(e_read);
  listener.Open(kLoopback, 5, true);
  // Both ends in one pump: it carries the reading and the flushing.
  SocketTCP client(&clientSink);
  client.GetEvent().Add(e_connect);
  // The listener and client are bound before Connect so the pump can deliver the connect event to
  // clientSink.
  SocketEventPumpManager::Bind({&listener, &client}, group);
  client.Connect(listener.GetLocalAddress(), 10000);
  // The server socket exists only after the accept callback, so it can be bound only once both
  // flags are set.
  SpinUntil([&] { return clientSink.connected.load() && accepted.load(); });
  server->GetEvent().Bind(group);

  std::vector<uint8_t> chunk(kChunk, 0x5A);
  uint64_t target = 0;
  for (auto _ : state) {
    for (size_t sent = 0; sent < kBytesPerIteration; sent += kChunk) {
      // At most four writes are outstanding (256 KiB), so the loop waits for the pump to flush
      // rather than queueing all 8 MiB.
      SpinUntil([&] { return client.GetPendingWriteCount() < 4; });
      size_t length = kChunk;
      client.Write(chunk.data(), length);
    }
    // The target is cumulative because serverSink.bytes is never reset; after the third iteration
    // it is 24 MiB.
    target += kBytesPerIteration;
    SpinUntil([&] { return serverSink.bytes.load() >= target; });
  }
  state.SetBytesProcessed(int64_t(target));
  // Leave the pumps first: a pump deletes the sockets still bound to it.
  server.reset();
  client.GetEvent().Unbind();
  listener.GetEvent().Unbind();
  // DeleteInstance comes only after every socket has left its pump.
  SocketEventPumpManager::DeleteInstance();
}
BENCHMARK(BM_TcpThroughOnePump)->UseRealTime()->Unit(benchmark::kMillisecond);

// This is the baseline: the same volume over plain blocking loopback sockets, with a separate
// reader thread.
void BM_TcpBlockingPair(benchmark::State& state) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 1);
  socklen_t size = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // On loopback the blocking connect completes through the backlog, so accept can follow on the
  // same thread.
  int server = ::accept(listener, nullptr, nullptr);

  std::atomic<uint64_t> received{0};
  std::thread reader([&] {
    std::vector<uint8_t> buffer(kChunk);
    for (;;) {
      ssize_t n = ::recv(server, buffer.data(), buffer.size(), 0);
      // A zero return comes after the final shutdown and ends the reader thread.
      if (n <= 0)
        return;
      received += uint64_t(n);
    }
  });
  std::vector<uint8_t> chunk(kChunk, 0x5A);
  uint64_t target = 0;
  for (auto _ : state) {
    // The count advances by what send accepted. A short send is followed by another full chunk, so
    // slightly more than kBytesPerIteration may go out, which the >= check below tolerates.
    for (size_t sent = 0; sent < kBytesPerIteration;) {
      ssize_t n = ::send(client, chunk.data(), kChunk, MSG_NOSIGNAL);
      if (n <= 0)
        break;
      sent += size_t(n);
    }
    target += kBytesPerIteration;
    SpinUntil([&] { return received.load() >= target; });
  }
  state.SetBytesProcessed(int64_t(target));
  ::shutdown(client, SHUT_RDWR);
  reader.join();
  ::close(client);
  ::close(server);
  ::close(listener);
}
BENCHMARK(BM_TcpBlockingPair)->UseRealTime()->Unit(benchmark::kMillisecond);

// Thirty-two sockets share one sink and are all bound to RTPPumpGroup; only the receiving side
// goes through the pumps.
void BM_UdpThirtyTwoSocketsInRtpGroup(benchmark::State& state) {
  constexpr int kSockets = 32;
  constexpr int kPerSocket = 100;
  constexpr size_t kDatagram = 172; // 8-byte header and a 20 ms G.711 frame
  CountingSink sink;
  std::vector<std::unique_ptr<SocketUDP>> sockets;
  std::vector<sockaddr_in> targets;
  for (int i = 0; i < kSockets; ++i) {
    sockets.push_back(std::make_unique<SocketUDP>(&sink));
    sockets.back()->GetEvent().Add(e_read);
    sockets.back()->Open(kLoopback);
    sockets.back()->GetEvent().Bind(RTPPumpGroup());
    sockaddr_in to;
    sockets.back()->GetLocalAddress().ToSockAddr(to);
    targets.push_back(to);
  }
  // The sender is a plain socket outside any pump.
  int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  std::vector<uint8_t> datagram(kDatagram, 0x40);
  uint64_t sent = 0;
  // Each iteration sends 100 rounds over 32 sockets, which is 3200 datagrams.
  for (auto _ : state) {
    for (int n = 0; n < kPerSocket; ++n)
      for (auto& to : targets) {
        ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ++sent;
      }
    // Until everything sent has arrived or nothing more comes for 20 ms.
    uint64_t last = sink.datagrams.load();
    auto quietSince = std::chrono::steady_clock::now();
    // The wait ends when the received count reaches sent, or when it has stayed unchanged for 20
    // ms. Any change restarts the 20 ms window, so lost datagrams cannot stall the loop.
    while (sink.datagrams.load() < sent &&
           std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(20)) {
      std::this_thread::yield();
      if (sink.datagrams.load() != last) {
        last = sink.datagrams.load();
        quietSince = std::chrono::steady_clock::now();
      }
    }
  }
  // Items are datagrams received across all iterations, not datagrams sent.
  state.SetItemsProcessed(int64_t(sink.datagrams.load()));
  // Both counts are cumulative, so lost is the total shortfall over the run.
  state.counters["lost"] = double(sent - sink.datagrams.load());
  state.counters["pumps"] = double(SocketEventPumpManager::Instance().GetPumps(RTPPumpGroup()).size());
  ::close(sender);
  // The sockets are destroyed before the pump manager instance is deleted.
  sockets.clear();
  SocketEventPumpManager::DeleteInstance();
}
BENCHMARK(BM_UdpThirtyTwoSocketsInRtpGroup)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TriggerToTimerLatency(benchmark::State& state) {
  CountingSink sink;
  SocketUDP socket(&sink);
  // Only timer interest is registered, and the sink's timers counter is what the spin below
  // watches.
  socket.GetEvent().Add(e_timer);
  socket.Open(kLoopback);
  socket.GetEvent().Bind(SocketEventPumpGroup("bench-wake"));
  // This waits until the bind has taken effect before anything is timed.
  SpinUntil([&] { return socket.GetEvent().IsBound(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the pump sleeps in poll
  std::vector<double> samples;
  for (auto _ : state) {
    uint64_t before = sink.timers.load();
    auto start = std::chrono::steady_clock::now();
    socket.GetEvent().Trigger();
    // The spin compares against the count taken before Trigger, so only a new OnTimer ends it.
    SpinUntil([&] { return sink.timers.load() > before; });
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    samples.push_back(us);
    // Manual time reports exactly the measured span, converted from microseconds to seconds.
    state.SetIterationTime(us / 1e6);
    state.PauseTiming();
    // The pause gives the pump time to block again, so the next Trigger measures a wake-up from
    // sleep.
    std::this_thread::sleep_for(std::chrono::microseconds(200)); // let the pump block again
    state.ResumeTiming();
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["p50_us"] = samples[samples.size() / 2];
    // The min clamps the index; with 2000 samples p99 is index 1980, and with one sample it is 0.
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
  socket.GetEvent().Unbind();
  SocketEventPumpManager::DeleteInstance();
}
BENCHMARK(BM_TriggerToTimerLatency)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Heap bytes in use (resident size would hide reuse of memory freed earlier).
long HeapBytesInUse() {
  // In glibc's mallinfo2, uordblks is bytes allocated from the arena and hblkhd is bytes in
  // mmap-allocated blocks.
  struct mallinfo2 info = mallinfo2();
  return long(info.uordblks + info.hblkhd);
}

void BM_ThousandConnections(benchmark::State& state) {
  constexpr int kConnections = 1000;
  rlimit limit;
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // This raises the soft descriptor limit to 4 × 1000 + 256 = 4256, capped by the hard limit and
  // never lowered.
  limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4 * kConnections + 256));
  ::setrlimit(RLIMIT_NOFILE, &limit);
  const SocketEventPumpGroup group("YMP", 63, 0, 2);
  for (auto _ : state) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 4096);
    IPPort target;
    socklen_t size = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);
    target.FromSockAddr(addr);
    std::vector<int> peers;
    // The acceptor runs until 1000 connections are accepted or accept fails. Peers is touched only
    // by this thread until it is joined.
    std::thread acceptor([&] {
      while (int(peers.size()) < kConnections) {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
          break;
        peers.push_back(fd);
      }
    });

    // The heap is sampled before any client exists, so the growth covers the sockets and whatever
    // the group's pumps allocate for them.
    long before = HeapBytesInUse();
    std::vector<std::unique_ptr<SocketTCP>> clients;
    std::atomic<int> connected{0};
    // This local sink counts each successful connect into the shared atomic.
    class Counted : public CountingSink {
    public:
      explicit Counted(std::atomic<int>& n) : m_n(n) {}
      void OnConnect(SocketBase*, int error) override {
        if (error == 0)
          ++m_n;
      }
      std::atomic<int>& m_n;
    } counted(connected);
    for (int i = 0; i < kConnections; ++i) {
      clients.push_back(std::make_unique<SocketTCP>(&counted));
      clients.back()->GetEvent().Add(e_connect | e_read | e_timer);
      clients.back()->GetEvent().Bind(group);
      clients.back()->Connect(target, 10000);
    }
    // The wait has no timeout and ends when all 1000 connects have reported success.
    SpinUntil([&] { return connected.load() >= kConnections; });
    long after = HeapBytesInUse();
    state.counters["pumps"] = double(SocketEventPumpManager::Instance().GetPumps(group).size());
    // For example, a growth of 2,000,000 bytes gives 2000 bytes per connection.
    state.counters["heap_bytes_per_connection"] = double(after - before) / kConnections;
    // The acceptor ends once it has taken 1000 connections, so it is joined after the connect
    // wait.
    acceptor.join();
    // Clients are destroyed before their peers are closed and before the pump manager instance is
    // deleted.
    clients.clear();
    for (int fd : peers)
      ::close(fd);
    ::close(listener);
    SocketEventPumpManager::DeleteInstance();
  }
}
BENCHMARK(BM_ThousandConnections)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
