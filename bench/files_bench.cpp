// Audio file reading speed: MP3 and WAV files decoded to 8 kHz 16-bit mono
// PCM through IFileSource, as a multiple of real time (the "x_realtime"
// counter: seconds of audio per second of wall time). Fixtures are made here.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "pelta/codec/speech.h"
#include "pelta/io/file_source.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "pelta/io/yas_file_render.h"

using namespace pelta;

namespace {

constexpr double kSeconds = 10;

filetest::TempDir& Dir() {
  static filetest::TempDir dir;
  return dir;
}

// Fixture files, made once: name -> path.
std::string Fixture(const std::string& name) {
  const std::string path = Dir().Path(name);
  static std::vector<std::string> made;
  for (const auto& m : made)
    if (m == name)
      return path;
  using namespace filetest;
  if (name == "stereo44k.mp3") {
    WriteBytes(path, EncodeMp3(440, 44100, 2, kSeconds, 128000));
  } else if (name == "mono22k.mp3") {
    WriteBytes(path, EncodeMp3(440, 22050, 1, kSeconds, 32000));
  } else if (name == "stereo48k.wav") {
    WriteBytes(path, WavFile(FmtBody(1, 2, 48000, 16, true), AsBytes(Sine(440, 48000, 480000, 8000, 2))));
  } else if (name == "mono16k.wav") {
    WriteBytes(path, WavFile(FmtBody(1, 1, 16000, 16, true), AsBytes(Sine(440, 16000, 160000, 8000))));
  } else if (name == "mono8k.wav") {
    WriteBytes(path, WavFile(FmtBody(1, 1, 8000, 16, true), AsBytes(Sine(440, 8000, 80000, 8000))));
  } else if (name == "g711.yas") {
    auto render = io::IYASFileRender::New();
    render->Open(path, codec::e_g711a, Format::af8k16bmono);
    auto pcm = AsBytes(Sine(440, 8000, 80000, 8000));
    Buffer w(pcm.data(), uint32_t(pcm.size()));
    dynamic_cast<io::IRender&>(*render).Write(w);
  }
  made.push_back(name);
  return path;
}

void BM_ReadTo8k(benchmark::State& state, const char* name, Format wanted) {
  const std::string path = Fixture(name);
  std::vector<uint8_t> block(3200);
  size_t bytes = 0;
  for (auto _ : state) {
    auto file = io::IFileSource::New();
    if (!file->Open(path, wanted)) {
      state.SkipWithError("open failed");
      return;
    }
    auto& source = dynamic_cast<io::ISource&>(*file);
    bytes = 0;
    while (true) {
      Buffer w(block.data(), uint32_t(block.size()));
      if (!source.Read(w))
        break;
      bytes += block.size() - w.len;
      if (w.len > 0)
        break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
  state.counters["out_bytes"] = double(bytes);
}

// Spelled out: a copy of a library constant made during static start-up
// may run before the library has built it.
const Format k8k(8000, 16, 1);

BENCHMARK_CAPTURE(BM_ReadTo8k, mp3_44k_stereo_128k, "stereo44k.mp3", k8k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTo8k, mp3_22k_mono_32k, "mono22k.mp3", k8k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTo8k, mp3_44k_stereo_own_format, "stereo44k.mp3", Format())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTo8k, wav_48k_stereo, "stereo48k.wav", k8k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTo8k, wav_16k_mono, "mono16k.wav", k8k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTo8k, wav_8k_mono_straight, "mono8k.wav", k8k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTo8k, yas_g711_8k, "g711.yas", k8k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
