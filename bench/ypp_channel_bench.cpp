// Media channel coding per call: one 20 ms step each way (Transmitter::Send,
// the frames into the receiver's jitter buffer, Receiver::Read), against bare
// speech coding of the same audio with the library's codecs. "cpu_pct" is
// the share of one core a call takes: thread CPU time per 20 ms of audio.
// The test clock advances 20 ms a step, so the jitter buffer plays out as in
// a call. On a shared machine compare medians of interleaved repetitions
// (--benchmark_repetitions=10 --benchmark_enable_random_interleaving=true).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>
#include <vector>

#include "channel/ypp_channel.h"
#include "pelta/codec/speech.h"
#include "runtime/tick.h"

using namespace pelta;
using namespace pelta::codec;

namespace {

constexpr uint32_t kStepMs = 20;
constexpr uint32_t kSignalMs = 1000;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A second of speech-like audio: two tones under a slowly changing level.
std::vector<uint8_t> TestSignal(uint32_t rate) {
  std::vector<uint8_t> pcm(size_t(rate) * kSignalMs / 1000 * 2);
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const double t = double(i) / rate;
    const double level = 6000 + 4000 * std::sin(2 * std::numbers::pi * 3 * t);
    const double v = level * (std::sin(2 * std::numbers::pi * 440 * t) + 0.5 * std::sin(2 * std::numbers::pi * 1870 * t));
    const auto s = int16_t(std::lround(v));
    std::memcpy(pcm.data() + 2 * i, &s, 2);
  }
  return pcm;
}

void SetCpuShare(benchmark::State& state, double cpuSeconds) {
  const double audioSeconds = double(state.iterations()) * kStepMs / 1000;
  state.counters["cpu_pct"] = audioSeconds > 0 ? 100 * cpuSeconds / audioSeconds : 0;
}

// Hands every sent frame straight to the receiver, as the far end's pump would.
class Loop : public YPPChannel::Owner {
public:
  std::string TakeInbandDTMF() override { return {}; }
  void SendFrame(const YRTPFrame& frame) override { receiver->Write(frame.data(), frame.size()); }
  YPPChannel::Receiver* receiver = nullptr;
};

void BM_ChannelCall(benchmark::State& state) {
  const auto codec = unsigned(state.range(0));
  rt::TestClock clock;
  Loop loop;
  YPPChannel channel(&loop);
  loop.receiver = &channel.GetReceiver();
  if (!channel.GetTransmitter().Open(codec) || !channel.GetReceiver().Open(codec)) {
    state.SkipWithError("codec does not open");
    return;
  }
  const Format format = channel.GetTransmitter().GetInfo().GetSpeechInfo().format;
  const std::vector<uint8_t> pcm = TestSignal(format.sampleRate);
  const uint32_t step = format.CalcSize(kStepMs);
  std::vector<uint8_t> speaker(step);
  size_t at = 0;
  const double start = ThreadCpuSeconds();
  for (auto _ : state) {
    if (at + step > pcm.size())
      at = 0;
    Buffer mic(const_cast<uint8_t*>(pcm.data() + at), step);
    channel.GetTransmitter().Send(mic, nullptr);
    Buffer out(speaker.data(), step);
    channel.GetReceiver().Read(out, nullptr);
    benchmark::DoNotOptimize(speaker.data());
    at += step;
    clock.Advance(kStepMs);
  }
  SetCpuShare(state, ThreadCpuSeconds() - start);
  // Frames decoded (not concealed) per frame sent: the jitter buffer played them.
  const unsigned sent = channel.GetTransmitter().GetFramesSent();
  state.counters["played"] = sent ? double(channel.GetReceiver().GetReceived()) / sent : 0;
  state.SetLabel(ISpeech::QueryName(E_Type(codec)));
}

// The same audio through an encoder and a decoder alone, a packet at a time.
void BM_BareSpeech(benchmark::State& state) {
  const auto type = E_Type(state.range(0));
  const SpeechInfo info = ISpeech::QueryInfo(type);
  auto encoder = ISpeech::New(type, true);
  auto decoder = ISpeech::New(type, false);
  const std::vector<uint8_t> pcm = TestSignal(info.format.sampleRate);
  const uint32_t step = info.format.CalcSize(kStepMs);
  const uint32_t packetPCM = info.format.GetSampleSize() * info.frameSamples * info.framesPerPacket;
  std::vector<uint8_t> carry, coded(info.frameBytes * info.framesPerPacket), played(packetPCM);
  size_t at = 0;
  const double start = ThreadCpuSeconds();
  for (auto _ : state) {
    if (at + step > pcm.size())
      at = 0;
    carry.insert(carry.end(), pcm.begin() + long(at), pcm.begin() + long(at + step));
    at += step;
    size_t used = 0;
    while (carry.size() - used >= packetPCM) {
      Buffer in(carry.data() + used, packetPCM);
      Buffer out(coded.data(), uint32_t(coded.size()));
      encoder->Process(in, out);
      Buffer codedIn(coded.data(), uint32_t(coded.size()) - out.len);
      Buffer pcmOut(played.data(), packetPCM);
      decoder->Process(codedIn, pcmOut);
      benchmark::DoNotOptimize(played.data());
      used += packetPCM;
    }
    carry.erase(carry.begin(), carry.begin() + long(used));
  }
  SetCpuShare(state, ThreadCpuSeconds() - start);
  state.SetLabel(ISpeech::QueryName(type));
}

} // namespace

BENCHMARK(BM_ChannelCall)->Arg(1)->Arg(20)->Arg(80)->Arg(81);
BENCHMARK(BM_BareSpeech)->Arg(1)->Arg(20)->Arg(80)->Arg(81);

BENCHMARK_MAIN();
