// Sound player: the process's CPU per second played to a paced virtual
// device, against the same chunks written to the device directly by the
// caller's thread ("cpu_us_per_s_played"; compare the two as a ratio). On a
// shared machine compare medians of interleaved repetitions
// (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "pelta/io/device.h"
#include "pelta/io/sound_play.h"
#include "process_cpu.h"
#include "wave/virtual_backend.h"

using namespace pelta;
using namespace pelta::io;

namespace {

// With this format, the 200 ms noted beside kChunkBytes matches 8000 × 2 bytes × 0.2 s = 3200
// bytes.
const Format kFormat(8000, 16, 1);
constexpr uint32_t kSoundMs = 1000;
constexpr uint32_t kChunkBytes = 3200;  // 200 ms
// 13 chunks, so kPlayedSeconds is 2.6 s. The 4 matches the four buffers opened in
// BM_DirectWritesToPacedDevice.
constexpr uint32_t kChunks = 5 + 2 * 4; // the sound, then the play-out behind it
constexpr double kPlayedSeconds = kChunks * 0.2;

class ToneSource : public ISource {
public:
  // A sound kSoundMs long, every byte the same constant value.
  ToneSource() : m_bytes(kFormat.CalcSize(kSoundMs), 0x11) {}
  const Format GetFormat() const override { return kFormat; }
  bool Read(Buffer& window) override {
    // Copies whichever is smaller, the window or what remains: a 3200-byte window with 1000 bytes
    // left copies 1000. Read still returns true when nothing is left and n is 0.
    const uint32_t n = std::min<uint32_t>(window.len, uint32_t(m_bytes.size()) - m_pos);
    std::copy_n(m_bytes.begin() + m_pos, n, window.data);
    m_pos += n;
    window.Decrease(n);
    return true;
  }
  uint32_t GetPosition() const override { return m_pos; }
  bool SetPosition(uint32_t bytes) override {
    // Positions past the end are clamped to the length.
    m_pos = std::min<uint32_t>(bytes, uint32_t(m_bytes.size()));
    return true;
  }
  uint32_t GetLength() const override { return uint32_t(m_bytes.size()); }

private:
  std::vector<uint8_t> m_bytes;
  uint32_t m_pos = 0;
};

// Installs a paced virtual backend with one playback device and routes rendering to it. The
// destructor removes the backend, so this must outlive any player or device it serves.
struct PacedSpeaker {
  PacedSpeaker() {
    vb = wave::VirtualBackend::New(wave::VirtualBackend::Clock::Paced);
    vb->AddDevice(wave::Direction::Playback, "Speaker");
    wave::SetBackend(vb);
    ISoundPlay::SetRenderDevice("Speaker");
  }
  ~PacedSpeaker() { wave::SetBackend(nullptr); }
  std::shared_ptr<wave::VirtualBackend> vb;
};

void Report(benchmark::State& state, double cpu) {
  // For example, 0.078 s of CPU over 3 iterations of 2.6 s gives 0.078 / 7.8 × 1e6 = 10000 µs per
  // second played.
  state.counters["cpu_us_per_s_played"] = 1e6 * cpu / (double(state.iterations()) * kPlayedSeconds);
}

void BM_PlayerToPacedDevice(benchmark::State& state) {
  PacedSpeaker speaker;
  double cpu = 0;
  for (auto _ : state) {
    const double start = benchcpu::ProcessCpuSeconds();
    auto player = ISoundPlay::Play(std::make_shared<ToneSource>(), 1, 0);
    if (!player) {
      state.SkipWithError("player did not start");
      return;
    }
    // The 5 ms polling runs on this thread, and its CPU is counted in the result as well.
    while (player->IsPlaying())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cpu += benchcpu::ProcessCpuSeconds() - start;
  }
  Report(state, cpu);
}
BENCHMARK(BM_PlayerToPacedDevice)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectWritesToPacedDevice(benchmark::State& state) {
  PacedSpeaker speaker;
  double cpu = 0;
  for (auto _ : state) {
    const double start = benchcpu::ProcessCpuSeconds();
    auto device = IDevice::New(false);
    if (!device->Open("Speaker", kFormat, BufferParam(kChunkBytes, 4))) {
      state.SkipWithError("device did not open");
      return;
    }
    auto render = std::dynamic_pointer_cast<IRender>(device);
    ToneSource source;
    std::vector<uint8_t> chunk(kChunkBytes);
    for (uint32_t i = 0; i < kChunks; ++i) {
      // Zeroing first means every chunk after the source runs dry is written as silence.
      std::fill(chunk.begin(), chunk.end(), 0);
      Buffer in(chunk.data(), kChunkBytes);
      source.Read(in);
      Buffer out(chunk.data(), kChunkBytes);
      render->Write(out);
    }
    // Closing happens before the clock is read, so the teardown cost counts too.
    device.reset();
    render.reset();
    cpu += benchcpu::ProcessCpuSeconds() - start;
  }
  Report(state, cpu);
}
BENCHMARK(BM_DirectWritesToPacedDevice)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
