// Audio core: the voice engine with every flag per 20 ms frame, and the
// resampler chain 48 kHz -> 16 kHz -> 8 kHz per 20 ms. The "x_realtime"
// counter is seconds of audio processed per second of CPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "pelta/dsp/melisma.h"
#include "pelta/dsp/resampler.h"

using namespace pelta;

namespace {

std::vector<int16_t> Signal(uint32_t rate, size_t n, uint32_t seed) {
  std::vector<int16_t> v(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    const double noise = (double(x >> 8) / double(1u << 24) - 0.5) * 2000;
    v[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / rate) + noise);
  }
  return v;
}

void BM_VoiceEngineAllFlags(benchmark::State& state) {
  const uint32_t rate = uint32_t(state.range(0));
  const uint32_t frame = rate / 50; // 20 ms
  auto engine = dsp::IMelisma::New(rate);
  engine->SetFlags(dsp::IMelisma::kNoiseSuppress | dsp::IMelisma::kAutoGain |
                   dsp::IMelisma::kEchoCancel);
  // Ten seconds of microphone and far-end signal, cycled.
  const size_t frames = 500;
  const auto mic = Signal(rate, frames * frame, 1);
  const auto far = Signal(rate, frames * frame, 2);
  std::vector<int16_t> work(frame);
  size_t k = 0;
  for (auto _ : state) {
    std::copy_n(mic.begin() + long(k * frame), frame, work.begin());
    Buffer w(reinterpret_cast<uint8_t*>(work.data()), frame * 2);
    engine->Process(w, reinterpret_cast<const uint8_t*>(far.data() + k * frame));
    benchmark::DoNotOptimize(work.data());
    k = (k + 1) % frames;
  }
  state.counters["x_realtime"] =
      benchmark::Counter(0.020 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoiceEngineAllFlags)->Arg(16000)->Arg(32000);

void BM_Resample48kTo16kTo8k(benchmark::State& state) {
  // As the full-duplex device sets them: byte counts of 20 ms, quality 3.
  auto down = dsp::IResampler::New(1, 3);
  auto toCaller = dsp::IResampler::New(1, 3);
  down->SetRate(1920, 640);
  toCaller->SetRate(640, 320);
  const auto in = Signal(48000, 960, 3);
  std::vector<uint8_t> mid(640), out(320);
  for (auto _ : state) {
    Buffer i(reinterpret_cast<uint8_t*>(const_cast<int16_t*>(in.data())), 1920);
    Buffer m(mid.data(), 640);
    down->Process(i, m);
    Buffer mi(mid.data(), 640);
    Buffer o(out.data(), 320);
    toCaller->Process(mi, o);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(0.020 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resample48kTo16kTo8k);

} // namespace

BENCHMARK_MAIN();
