// G.722.1 encode and decode speed in both modes at 24 kbit/s, as a multiple
// of real time ("x_realtime": seconds of audio coded per second of CPU).
#include <libspeech/g7221_decoder.h>
#include <libspeech/g7221_encoder.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace {

// 480 bits per frame at 50 frames per second gives 24,000 bit/s, so each coded frame is 60 bytes.
constexpr unsigned kBits = 480;
constexpr int kFramesPerSecond = 50;

// One second of speech-like material: two tones plus a little noise.
std::vector<int16_t> TestSignal(unsigned mode)
{
  // Fifty frames make one second, so `rate` equals n and t runs from 0 up to just under 1 second.
  const std::size_t n = libspeech::G7221FrameSamples(mode) * kFramesPerSecond;
  const double rate = n;
  std::vector<int16_t> pcm(n);
  uint32_t s = 1;
  for (std::size_t i = 0; i < n; ++i) {
    // A linear congruential step. Its top 16 bits, read as signed and divided by 16, add noise
    // within ±2048, so the peak 8000+4000+2048 stays inside int16.
    s = 1664525u * s + 1013904223u;
    const double t = i / rate;
    pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t) + 4000 * std::sin(2 * M_PI * 2900 * t) +
                                  static_cast<int16_t>(s >> 16) / 16);
  }
  return pcm;
}

void Encode(benchmark::State& state)
{
  const unsigned mode = static_cast<unsigned>(state.range(0));
  const std::size_t n = libspeech::G7221FrameSamples(mode);
  const std::vector<int16_t> pcm = TestSignal(mode);
  auto encoder = libspeech::IG7221Encoder::New();
  std::vector<uint8_t> frame(kBits / 8);
  for (auto _ : state) {
    // One iteration codes the whole second, 50 consecutive frames, overwriting the same 60-byte
    // frame each time.
    for (int f = 0; f < kFramesPerSecond; ++f)
      encoder->Encode(std::span(pcm).subspan(f * n, n), mode, kBits, frame);
    benchmark::DoNotOptimize(frame.data());
  }
  // With one second per iteration, this rate reads as seconds of audio coded per second.
  state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void Decode(benchmark::State& state)
{
  const unsigned mode = static_cast<unsigned>(state.range(0));
  const std::size_t n = libspeech::G7221FrameSamples(mode);
  const std::vector<int16_t> pcm = TestSignal(mode);
  auto encoder = libspeech::IG7221Encoder::New();
  // The second is encoded once before timing. Frame f sits at byte offset f*60 in `coded`.
  std::vector<uint8_t> coded(kBits / 8 * kFramesPerSecond);
  for (int f = 0; f < kFramesPerSecond; ++f)
    encoder->Encode(std::span(pcm).subspan(f * n, n), mode, kBits, std::span(coded).subspan(f * kBits / 8, kBits / 8));

  auto decoder = libspeech::IG7221Decoder::New();
  std::vector<int16_t> out(n);
  for (auto _ : state) {
    for (int f = 0; f < kFramesPerSecond; ++f)
      decoder->Decode(std::span(coded).subspan(f * kBits / 8, kBits / 8), mode, kBits, out, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// Each benchmark runs once with argument 0 and once with argument 1, passed as the mode.
BENCHMARK(Encode)->ArgName("mode32k")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode)->ArgName("mode32k")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
