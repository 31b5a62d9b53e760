// Jitter buffer: one simulated hour of a call's receive path (30 ms packets,
// network jitter and reordering) on the test clock, timed against real time.
// Full-duplex device: CPU per 20 ms call frame on the virtual wave backend.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <queue>
#include <random>
#include <vector>

#include "pelta/io/device.h"
#include "pelta/io/full_duplex_device.h"
#include "pelta/io/jitter_buffer.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "pelta/util/pipe_buffer.h"
#include "runtime/tick.h"
#include "wave/virtual_backend.h"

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

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A microphone hearing a tone plus the speaker's loopback, on a hand-moved
// clock: each step writes a frame, lets 20 ms pass and reads a frame.
struct DuplexRig {
  DuplexRig() {
    vb = wave::VirtualBackend::New(wave::VirtualBackend::Clock::Manual);
    vb->AddDevice(wave::Direction::Capture, "Mic");
    vb->AddDevice(wave::Direction::Playback, "Speaker");
    vb->SetGenerator("Mic", wave::NoiseGenerator(0.05));
    vb->SetLoopback("Speaker", "Mic", 60, 0.5);
    wave::SetBackend(vb);
  }
  ~DuplexRig() { wave::SetBackend(nullptr); }

  rt::TestClock clock{1000};
  std::shared_ptr<wave::VirtualBackend> vb;
};

// CPU of the whole process (the caller's thread and the wave layer's) per
// 20 ms frame, as a percentage of one core; frames = 50 per second.
void ReportCpu(benchmark::State& state, double cpuSeconds, uint64_t frames) {
  state.counters["cpu_pct_of_core"] = frames ? 100.0 * cpuSeconds / (double(frames) * 0.020) : 0.0;
}

// Capture, voice engine, playback and resampling at 8 kHz with every flag.
void BM_FullDuplexFrame(benchmark::State& state) {
  DuplexRig rig;
  auto dev = pelta::io::IFullDuplexDevice::New();
  if (!dev->Open("Mic", "Speaker", pelta::Format::af8k16bmono)) {
    state.SkipWithError("open failed");
    return;
  }
  dev->SetTuneFlags(unsigned(state.range(0)));
  auto& capture = dynamic_cast<pelta::io::ISource&>(*dev);
  auto& playback = dynamic_cast<pelta::io::IRender&>(*dev);
  std::vector<int16_t> far(160), mic(160);
  dev->Abort(true); // starts capture without blocking
  pelta::Buffer prime(reinterpret_cast<uint8_t*>(mic.data()), 320);
  capture.Read(prime);

  uint64_t n = 0, frames = 0;
  const double cpuStart = ProcessCpuSeconds();
  for (auto _ : state) {
    for (auto& s : far)
      s = int16_t(8000 * std::sin(0.3 * double(n++)));
    pelta::Buffer w(reinterpret_cast<uint8_t*>(far.data()), 320);
    playback.Write(w);
    rig.clock.Advance(20);
    rig.vb->Advance(20);
    pelta::Buffer r(reinterpret_cast<uint8_t*>(mic.data()), 320);
    capture.Read(r);
    ++frames;
  }
  ReportCpu(state, ProcessCpuSeconds() - cpuStart, frames);
  dev->Close();
}
BENCHMARK(BM_FullDuplexFrame)->Arg(7)->Arg(0)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// The same steps on the bare 48 kHz devices: what the virtual backend itself
// costs, to be taken off the figure above.
void BM_BareDevicesFrame(benchmark::State& state) {
  DuplexRig rig;
  auto in = pelta::io::IDevice::New(true);
  auto out = pelta::io::IDevice::New(false);
  const pelta::Format device(48000, 16, 1);
  if (!in->Open("Mic", device, pelta::BufferParam(1920, 20)) ||
      !out->Open("Speaker", device, pelta::BufferParam(1920, 8))) {
    state.SkipWithError("open failed");
    return;
  }
  auto& capture = dynamic_cast<pelta::io::ISource&>(*in);
  auto& playback = dynamic_cast<pelta::io::IRender&>(*out);
  std::vector<uint8_t> frame(1920);
  in->Abort();
  pelta::Buffer prime(frame.data(), 1920);
  capture.Read(prime);

  uint64_t frames = 0;
  const double cpuStart = ProcessCpuSeconds();
  for (auto _ : state) {
    pelta::Buffer w(frame.data(), 1920);
    playback.Write(w);
    rig.clock.Advance(20);
    rig.vb->Advance(20);
    pelta::Buffer r(frame.data(), 1920);
    capture.Read(r);
    ++frames;
  }
  ReportCpu(state, ProcessCpuSeconds() - cpuStart, frames);
}
BENCHMARK(BM_BareDevicesFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
