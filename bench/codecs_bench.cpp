// Speech codec and DTMF speed: every figure is a multiple of real time (the
// "x_realtime" counter: seconds of audio handled per second of wall time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "pelta/codec/speech.h"
#include "pelta/dsp/dtmf_decoder.h"
#include "pelta/dsp/dtmf_encoder.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"

using namespace pelta;
using namespace pelta::codec;

namespace {

// The test signal's length. SetRealTime counts this many seconds of audio for each iteration.
constexpr uint32_t kSeconds = 1;

// A second of a two-tone signal with a slow level change, speech-like enough
// to keep every codec path busy.
std::vector<uint8_t> TestSignal(uint32_t rate) {
  // Two bytes for each 16-bit mono sample.
  std::vector<uint8_t> pcm(rate * kSeconds * 2);
  for (uint32_t i = 0; i < rate * kSeconds; ++i) {
    const double t = double(i) / rate;
    // The level swings between 2000 and 10000 three times a second. The two tones peak at 1.5
    // times the level, at most 15000, so lround always fits in int16_t.
    const double level = 6000 + 4000 * std::sin(2 * std::numbers::pi * 3 * t);
    const double v = level * (std::sin(2 * std::numbers::pi * 440 * t) +
                              0.5 * std::sin(2 * std::numbers::pi * 1870 * t));
    const int16_t s = int16_t(std::lround(v));
    std::memcpy(pcm.data() + 2 * i, &s, 2);
  }
  return pcm;
}

// kIsRate divides the count by elapsed time, so iterations*kSeconds over seconds is the multiple
// of real time.
void SetRealTime(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

void BM_Encode(benchmark::State& state) {
  const E_Type type = E_Type(state.range(0));
  const SpeechInfo info = ISpeech::QueryInfo(type);
  auto pcm = TestSignal(info.format.sampleRate);
  std::vector<uint8_t> coded(pcm.size()); // more than any codec writes
  auto encoder = ISpeech::New(type, true);
  for (auto _ : state) {
    Buffer in(pcm.data(), uint32_t(pcm.size()));
    Buffer out(coded.data(), uint32_t(coded.size()));
    encoder->Process(in, out);
    benchmark::DoNotOptimize(coded.data());
  }
  state.SetLabel(ISpeech::QueryName(type));
  SetRealTime(state);
}

void BM_Decode(benchmark::State& state) {
  const E_Type type = E_Type(state.range(0));
  const SpeechInfo info = ISpeech::QueryInfo(type);
  auto pcm = TestSignal(info.format.sampleRate);
  std::vector<uint8_t> coded(pcm.size());
  auto encoder = ISpeech::New(type, true);
  Buffer in(pcm.data(), uint32_t(pcm.size()));
  Buffer out(coded.data(), uint32_t(coded.size()));
  encoder->Process(in, out);
  // Capacity minus the room left over gives the bytes the encoder wrote, which is the input every
  // decode iteration reads.
  const uint32_t codedBytes = uint32_t(coded.size()) - out.len;
  auto decoder = ISpeech::New(type, false);
  for (auto _ : state) {
    Buffer cin(coded.data(), codedBytes);
    // Decoding writes back over the test signal, which is no longer needed.
    Buffer dout(pcm.data(), uint32_t(pcm.size()));
    decoder->Process(cin, dout);
    benchmark::DoNotOptimize(pcm.data());
  }
  state.SetLabel(ISpeech::QueryName(type));
  SetRealTime(state);
}

void BM_DTMFDetect(benchmark::State& state) {
  const uint32_t rate = uint32_t(state.range(0));
  auto encoder = dsp::IDTMFEncoder::New(rate);
  // The ten digits 0 to 9, each followed by an AddTone. GetLength then sizes the whole rendered
  // sequence.
  for (char key : std::string("0123456789")) {
    encoder->AddDigit(key, 60, 16000, false);
    encoder->AddTone(0, 0, 40, 0);
  }
  // The encoder is also a source, and this cast reaches its reading side.
  auto source = std::dynamic_pointer_cast<io::ISource>(encoder);
  std::vector<uint8_t> pcm(source->GetLength());
  Buffer window(pcm.data(), uint32_t(pcm.size()));
  source->Read(window);
  auto decoder = dsp::IDTMFDecoder::New(rate);
  auto render = std::dynamic_pointer_cast<io::IRender>(decoder);
  for (auto _ : state) {
    Buffer w(pcm.data(), uint32_t(pcm.size()));
    render->Write(w);
    // Cleared every iteration so the detected digits do not pile up across iterations.
    decoder->ClearDigits();
  }
  SetRealTime(state);
}

void BM_DTMFGenerate(benchmark::State& state) {
  const uint32_t rate = uint32_t(state.range(0));
  auto encoder = dsp::IDTMFEncoder::New(rate);
  // One digit lasting 1000*kSeconds ms, so each iteration renders exactly the kSeconds that
  // x_realtime counts.
  encoder->AddDigit('5', 1000 * kSeconds, 16000, false);
  auto source = std::dynamic_pointer_cast<io::ISource>(encoder);
  std::vector<uint8_t> pcm(source->GetLength());
  for (auto _ : state) {
    // Rewinds the source, because each Read moves on from the end of the last one.
    source->SetPosition(0);
    Buffer w(pcm.data(), uint32_t(pcm.size()));
    source->Read(w);
    benchmark::DoNotOptimize(pcm.data());
  }
  SetRealTime(state);
}

} // namespace

// Each argument is a codec type, and its name becomes the row's label.
BENCHMARK(BM_Encode)->Arg(e_g711u)->Arg(e_g711a)->Arg(e_u8k)->Arg(e_u16k)->Arg(e_u32k);
BENCHMARK(BM_Decode)->Arg(e_g711u)->Arg(e_g711a)->Arg(e_u8k)->Arg(e_u16k)->Arg(e_u32k);
BENCHMARK(BM_DTMFDetect)->Arg(8000)->Arg(16000);
BENCHMARK(BM_DTMFGenerate)->Arg(8000)->Arg(16000);

BENCHMARK_MAIN();
