// Jitter buffer: one simulated hour of a call's receive path (30 ms packets,
// network jitter and reordering) on the test clock, timed against real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

#include "pelta/io/jitter_buffer.h"
#include "pelta/util/pipe_buffer.h"
#include "runtime/tick.h"

namespace {

constexpr uint32_t kPacketMs = 30;
constexpr uint32_t kPacketSamples = 240; // 30 ms at 8 kHz
constexpr uint32_t kHourMs = 3600 * 1000;
constexpr uint32_t kPayloadBytes = 24;

struct Arrival {
  uint32_t at;
  uint32_t index;
  bool operator>(const Arrival& o) const { return at > o.at; }
};

// Every packet is delayed by 0..`maxJitterMs` (uniform), so some overtake
// others; the reader plays one packet every 30 ms.
void BM_JitterBufferHour(benchmark::State& state) {
  const uint32_t maxJitterMs = uint32_t(state.range(0));
  uint64_t played = 0, sent = 0;
  for (auto _ : state) {
    rt::TestClock clock(1000);
    auto buffer = pelta::io::IJitterBuffer::New(kPacketSamples, 8000);
    buffer->SetDelay(60, 150);
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> jitter(0, maxJitterMs);
    std::priority_queue<Arrival, std::vector<Arrival>, std::greater<Arrival>> inFlight;
    const uint16_t firstSeq = 50000; // wraps within the hour
    uint8_t payload[kPayloadBytes] = {};

    uint32_t nextSend = 0, index = 0;
    for (uint32_t now = 0; now < kHourMs; now += 10) {
      while (nextSend <= now) {
        inFlight.push({nextSend + jitter(random), index++});
        nextSend += kPacketMs;
      }
      while (!inFlight.empty() && inFlight.top().at <= now) {
        const Arrival a = inFlight.top();
        inFlight.pop();
        auto p = buffer->AllocatePacket();
        p->SetSequence(uint16_t(firstSeq + a.index));
        p->SetTimestamp(a.index * kPacketSamples);
        pelta::Buffer w(payload, kPayloadBytes);
        std::dynamic_pointer_cast<pelta::util::IPipeBuffer>(p)->Write(w);
        buffer->Write(p);
        ++sent;
      }
      if (now % kPacketMs == 0) {
        if (auto p = buffer->Read())
          ++played;
      }
      clock.Advance(10);
    }
    benchmark::DoNotOptimize(buffer);
  }
  // Simulated seconds per wall second: the multiple of real time.
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) * kHourMs / 1000.0, benchmark::Counter::kIsRate);
  state.counters["played_pct"] = sent ? 100.0 * double(played) / double(sent) : 0.0;
}
BENCHMARK(BM_JitterBufferHour)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
