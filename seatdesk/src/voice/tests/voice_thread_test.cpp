// The voice thread on its own: starting and stopping against devices that
// open, fail to open or fail while running, its flags, and the two call
// recorders' queues and what they write, on fakes of their targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "network/socket_event_pump_manager.h"
#include "pelta/io/render.h"
#include "pelta/io/yas_raw_file.h"
#include "runtime/trace.h"
#include "testsupport/eventually.h"
#include "voice/voice_thread.h"
#include "voice/wave_recorder.h"
#include "voice/yas_recorder.h"
#include "wave/virtual_backend.h"
#include "wave/wave_backend.h"

namespace {

using testsupport::Eventually;

// The two device names registered with the virtual backend in SetUp; every Start in these tests
// opens exactly this pair.
constexpr const char* kMic = "mic";
constexpr const char* kSpeaker = "spk";
constexpr int kDeviceError = 1; // any non-zero device result
// 8 kHz, 16-bit mono, so 160 samples make 20 ms and 320 bytes.
const pelta::Format kFormat(8000, 16, 1);

// Each test gets a folder named by process id, a paced virtual backend with one capture and one
// playback device installed as the global backend, an idle session and a stopped voice thread.
class VoiceThreadTest : public testing::Test {
protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("voice_thread_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Points XDG_CONFIG_HOME at the per-process folder, which TearDown removes again.
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    backend = wave::VirtualBackend::New(wave::VirtualBackend::Clock::Paced);
    backend->AddDevice(wave::Direction::Capture, kMic);
    backend->AddDevice(wave::Direction::Playback, kSpeaker);
    wave::SetBackend(backend);
  }
  // Stops the voice thread before the session is reset, so the session's destructor finds nothing
  // running and prints no warning; the pump instance and the global backend go before the folder
  // is removed.
  void TearDown() override {
    voice.Stop();
    session.reset();
    SocketEventPumpManager::DeleteInstance();
    wave::SetBackend(nullptr);
    std::filesystem::remove_all(folder);
  }

  std::filesystem::path folder;
  std::shared_ptr<wave::VirtualBackend> backend;
  // Never connected: idle, so both jobs play and send silence.
  std::unique_ptr<YPPSession> session = std::make_unique<YPPSession>(1, nullptr, IPPort());
  // Starting it needs the session's pointer; Stop on a thread that never started returns at once,
  // as the first test checks.
  VoiceThread voice;
};

// Start returns 1 on success and 0 on failure; repeated Stops must leave both devices closed and
// not block.
TEST_F(VoiceThreadTest, StopReturnsAtOnceWithoutStartAndWhenStoppedAlready) {
  voice.Stop();
  voice.Stop();
  EXPECT_FALSE(voice.IsDeviceOpen());
  ASSERT_EQ(voice.Start(kMic, kSpeaker, kFormat, session.get()), 1);
  EXPECT_TRUE(voice.IsDeviceOpen());
  EXPECT_TRUE(backend->IsOpen(kMic));
  voice.Stop();
  voice.Stop();
  EXPECT_FALSE(voice.IsDeviceOpen());
  EXPECT_FALSE(backend->IsOpen(kMic));
  EXPECT_FALSE(backend->IsOpen(kSpeaker));
}

// Each case must end with Start returning 0 and neither device open, even when only the second
// device failed to open.
TEST_F(VoiceThreadTest, StartFailsAndStaysStoppedWhenItCannotOpen) {
  struct Case {
    const char* name;
    const char* failing; // device whose open fails, or none
    bool withSession;
  };
  for (const Case& c : {Case{"capture", kMic, true}, Case{"playback", kSpeaker, true}, Case{"no session", nullptr, false}}) {
    SCOPED_TRACE(c.name);
    // The failure is injected only on the Open of the named device; the case without a session
    // injects nothing and passes a null session.
    if (c.failing)
      backend->InjectFailure(c.failing, wave::VirtualBackend::Op::Open, kDeviceError);
    EXPECT_EQ(voice.Start(kMic, kSpeaker, kFormat, c.withSession ? session.get() : nullptr), 0);
    EXPECT_FALSE(voice.IsDeviceOpen());
    EXPECT_FALSE(backend->IsOpen(kMic));
    EXPECT_FALSE(backend->IsOpen(kSpeaker));
    voice.Stop();
  }
  // The session can go: nothing was left attached to it.
  PTrace::Capture trace(1);
  // If a failed Start had left anything attached, this reset would log the warning checked in the
  // last session test.
  session.reset();
  EXPECT_FALSE(trace.Contains("voice thread still running"));
}

// Makes every buffer queued by either device fail, waits until both jobs have logged it, then
// expects Stop to return and close the devices.
TEST_F(VoiceThreadTest, JobsEndedByADeviceFailureStillLetStopReturn) {
  // Captured before Start so the jobs' error lines are caught from the first failure on.
  PTrace::Capture trace(0);
  ASSERT_EQ(voice.Start(kMic, kSpeaker, kFormat, session.get()), 1);
  // Passed as the last argument of InjectFailure so the failure cannot run out before Stop.
  constexpr unsigned kForever = 1000000;
  backend->InjectFailure(kMic, wave::VirtualBackend::Op::AddBuffer, kDeviceError, kForever);
  backend->InjectFailure(kSpeaker, wave::VirtualBackend::Op::AddBuffer, kDeviceError, kForever);
  ASSERT_TRUE(Eventually([&] { return trace.Contains("waveInAddBuffer err") && trace.Contains("waveOutWrite err"); }));
  voice.Stop();
  EXPECT_FALSE(voice.IsDeviceOpen());
  EXPECT_FALSE(backend->IsOpen(kMic));
}

// Flags are addressed by index: e_mutePlayback and e_hold keep what was set, while 2 and -1 read
// back 0 even after a set; a Start followed by Stop clears both.
TEST_F(VoiceThreadTest, FlagsAreSetByNameAndClearedByStop) {
  struct Case {
    int which;
    int expected;
  };
  voice.SetMute(VoiceThread::e_mutePlayback, 1);
  voice.SetMute(VoiceThread::e_hold, 1);
  voice.SetMute(2, 1);
  for (const Case& c : {Case{VoiceThread::e_mutePlayback, 1}, Case{VoiceThread::e_hold, 1}, Case{2, 0}, Case{-1, 0}})
    EXPECT_EQ(voice.GetMute(c.which), c.expected) << c.which;
  ASSERT_EQ(voice.Start(kMic, kSpeaker, kFormat, session.get()), 1);
  voice.Stop();
  EXPECT_EQ(voice.GetMute(VoiceThread::e_mutePlayback), 0);
  EXPECT_EQ(voice.GetMute(VoiceThread::e_hold), 0);
}

// Resetting a session whose voice thread still runs must log the warning, stop the thread and
// close its devices.
TEST_F(VoiceThreadTest, ADestroyedSessionStopsItsVoiceThreadFirst) {
  ASSERT_EQ(voice.Start(kMic, kSpeaker, kFormat, session.get()), 1);
  PTrace::Capture trace(1);
  session.reset();
  EXPECT_TRUE(trace.Contains("WARN\tYPPSession voice thread still running, stopped first"));
  EXPECT_FALSE(voice.IsDeviceOpen());
  EXPECT_FALSE(backend->IsOpen(kSpeaker));
}

// ---- recorders ------------------------------------------------------------------------

// Keeps what is written, for any thread.
class FakeRender : public pelta::io::IRender {
public:
  // Always reports 8 kHz 16-bit with the given channel count, which the wave recorder can use to
  // choose mono mix or stereo.
  explicit FakeRender(unsigned channels) : m_format(8000, 16, channels) {}
  const pelta::Format GetFormat() const override { return m_format; }
  // Appends len / 2 whole samples (a 640-byte window adds 320) and consumes the full window; the
  // mutex is needed because the recorder writes while the test reads Samples.
  bool Write(pelta::Buffer& window) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_samples.resize(m_samples.size() + window.len / 2);
    std::memcpy(m_samples.data() + m_samples.size() - window.len / 2, window.data, window.len / 2 * 2);
    window.Decrease(window.len);
    return true;
  }
  uint32_t GetPosition() const override { return 0; }
  // Returns a copy under the lock so the caller can inspect it while writes go on.
  std::vector<int16_t> Samples() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
  }

private:
  const pelta::Format m_format;
  mutable std::mutex m_mutex;
  std::vector<int16_t> m_samples;
};

// Keeps every record, for any thread.
class FakeRawFile : public pelta::io::IYASRawFile {
public:
  // Open always succeeds, Read always fails and IsEof is always true; only Write, type and
  // interleave hold state.
  bool Open(const std::string&, bool) override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  // Each Write becomes one record, so an empty window still leaves an empty record in the list.
  bool Write(pelta::Buffer& window) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.emplace_back(window.data, window.data + window.len);
    window.Decrease(window.len);
    return true;
  }
  bool Read(pelta::Buffer&) override { return false; }
  pelta::codec::E_Type GetType() const override { return m_type; }
  void SetType(pelta::codec::E_Type type) override { m_type = type; }
  uint32_t GetInterleave() const override { return m_interleave; }
  void SetInterleave(uint32_t tracks) override { m_interleave = tracks; }
  uint32_t GetPosition() const override { return 0; }
  bool SetPosition(uint32_t) override { return false; }
  uint32_t GetLength() const override { return 0; }
  bool IsEof() const override { return true; }
  std::vector<std::string> Records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& r : m_records)
      out.emplace_back(r.begin(), r.end());
    return out;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<std::vector<uint8_t>> m_records;
  // Atomic so the test can read type and interleave while the recorder sets them; interleave
  // starts at 1, and Attach is expected to change it to 2.
  std::atomic<pelta::codec::E_Type> m_type{pelta::codec::E_Type(0)};
  std::atomic<uint32_t> m_interleave{1};
};

// Repeats value as raw native-order 16-bit samples: Constant(1000, 160) gives 320 bytes.
std::vector<uint8_t> Constant(int16_t value, uint32_t samples) {
  std::vector<uint8_t> out(samples * 2);
  for (uint32_t i = 0; i < samples; ++i)
    std::memcpy(out.data() + 2 * i, &value, 2);
  return out;
}

// Sets the payload size first, then copies the string's bytes into the frame's payload.
YRTPFrame FrameOf(const std::string& payload) {
  YRTPFrame frame;
  frame.SetPayloadSize(payload.size());
  std::memcpy(frame.GetPayload(), payload.data(), payload.size());
  return frame;
}

// One frame of samples at kFormat's rate, 20 ms.
constexpr uint32_t kSamples = 160;

// AttachRecorders returns 0 while stopped and 1 while running; Stop must detach both recorders and
// drop their references to the targets.
TEST_F(VoiceThreadTest, RecordersAttachOnlyWhileRunningAndStopWithIt) {
  auto file = std::make_shared<FakeRawFile>();
  auto render = std::make_shared<FakeRender>(2);
  EXPECT_EQ(voice.AttachRecorders(file, render), 0);
  EXPECT_FALSE(voice.GetYASRecorder().IsRecording());
  ASSERT_EQ(voice.Start(kMic, kSpeaker, kFormat, session.get()), 1);
  EXPECT_EQ(voice.AttachRecorders(file, render), 1);
  EXPECT_TRUE(voice.GetYASRecorder().IsRecording());
  EXPECT_TRUE(voice.GetWaveRecorder().IsRecording());
  // The idle call's silence reaches the WAVE render, both sides.
  ASSERT_TRUE(Eventually([&] { return render->Samples().size() >= 2 * kSamples; }));
  voice.Stop();
  EXPECT_FALSE(voice.GetYASRecorder().IsRecording());
  EXPECT_FALSE(voice.GetWaveRecorder().IsRecording());
  // A count of 1 means only the test still holds each target after Stop.
  EXPECT_EQ(render.use_count(), 1);
  EXPECT_EQ(file.use_count(), 1);
}

// With nothing attached, Put and OnFrame are dropped, no worker runs, Stop returns at once and
// attaching a null target is refused.
TEST(CallRecorderTest, UnattachedRecordersDropEverythingAndStopAtOnce) {
  VoiceThread::WaveRecorder wave;
  VoiceThread::YASRecorder yas;
  const std::vector<uint8_t> pcm = Constant(1000, kSamples);
  wave.Put(pcm.data(), uint32_t(pcm.size()), VoiceThread::WaveRecorder::e_transmit);
  const YRTPFrame frame = FrameOf("abc");
  yas.OnFrame(YPPChannel::YRTP_TR_Callback::e_outgoing, 20, &frame);
  EXPECT_FALSE(wave.IsRecording());
  EXPECT_FALSE(yas.IsRecording());
  EXPECT_FALSE(wave.IsRunning());
  wave.Stop();
  yas.Stop();
  EXPECT_FALSE(wave.Attach(nullptr));
  EXPECT_FALSE(yas.Attach(nullptr));
}

// Mono mixes each sent and received frame by summing and clamping: 32767 + 32767 stays 32767,
// -32768 + -32768 becomes -32767, 1000 + 1000 is 2000.
TEST(CallRecorderTest, MonoMixLimitsFullScaleSums) {
  VoiceThread::WaveRecorder recorder;
  auto render = std::make_shared<FakeRender>(1);
  ASSERT_TRUE(recorder.Attach(render));
  for (const int16_t value : {int16_t(32767), int16_t(-32768), int16_t(1000)}) {
    const std::vector<uint8_t> pcm = Constant(value, kSamples);
    recorder.Put(pcm.data(), uint32_t(pcm.size()), VoiceThread::WaveRecorder::e_transmit);
    recorder.Put(pcm.data(), uint32_t(pcm.size()), VoiceThread::WaveRecorder::e_receive);
  }
  recorder.Stop();
  const std::vector<int16_t> written = render->Samples();
  ASSERT_EQ(written.size(), 3 * kSamples);
  EXPECT_EQ(written[0], 32767);
  EXPECT_EQ(written[kSamples - 1], 32767);
  EXPECT_EQ(written[kSamples], -32767);
  EXPECT_EQ(written[2 * kSamples - 1], -32767);
  EXPECT_EQ(written[2 * kSamples], 2000);
}

// One received frame, then nine sent ones: the first sent pairs with it and is written at once; of
// the eight that follow only the newest six remain, and Stop writes each with silence on the
// right.
TEST(CallRecorderTest, StereoKeepsTheNewestSixOfASideAndStopWritesThemWithSilence) {
  VoiceThread::WaveRecorder recorder;
  auto render = std::make_shared<FakeRender>(2);
  ASSERT_TRUE(recorder.Attach(render));
  const std::vector<uint8_t> heard = Constant(-5, kSamples);
  recorder.Put(heard.data(), uint32_t(heard.size()), VoiceThread::WaveRecorder::e_receive);
  for (int16_t k = 1; k <= 9; ++k) {
    const std::vector<uint8_t> sent = Constant(k, kSamples);
    recorder.Put(sent.data(), uint32_t(sent.size()), VoiceThread::WaveRecorder::e_transmit);
    // Waits for the first pair to be written before queueing the rest, so the later eight find no
    // received frame waiting.
    if (k == 1) {
      ASSERT_TRUE(Eventually([&] { return render->Samples().size() == 2 * kSamples; }));
    }
  }
  recorder.Stop();
  const std::vector<int16_t> written = render->Samples();
  // The first pair went at once (1 left, -5 right); of the eight sent after
  // it only the newest six were still waiting: 4 to 9, with silence right.
  ASSERT_EQ(written.size(), 7 * 2 * kSamples);
  EXPECT_EQ(written[0], 1);
  EXPECT_EQ(written[1], -5);
  for (int16_t k = 4; k <= 9; ++k) {
    // Frames are 320 interleaved samples each: k = 4 starts at 320, the second frame, and k = 9 at
    // 1920, the seventh.
    const size_t at = size_t(k - 3) * 2 * kSamples;
    EXPECT_EQ(written[at], k);
    EXPECT_EQ(written[at + 1], 0);
  }
  EXPECT_FALSE(recorder.IsRecording());
}

// Sent and received frames are written as pairs of records, a lost packet being an empty record;
// frames still waiting at Stop are written with an empty partner.
TEST(CallRecorderTest, ContainerRecordsPairsAndAloneOnlyFarBehind) {
  VoiceThread::YASRecorder recorder;
  auto file = std::make_shared<FakeRawFile>();
  ASSERT_TRUE(recorder.Attach(file));
  EXPECT_EQ(file->GetInterleave(), 2u);
  using Cb = YPPChannel::YRTP_TR_Callback;
  const YRTPFrame sent = FrameOf("s0");
  const YRTPFrame heard = FrameOf("r0");
  recorder.OnFrame(Cb::e_outgoing, 20, &sent);
  recorder.OnFrame(Cb::e_incoming, 20, &heard);
  recorder.OnFrame(Cb::e_incoming, 20, nullptr); // lost: an empty record
  ASSERT_TRUE(Eventually([&] { return file->Records().size() == 2; }));
  // The codec value passed with the first frame becomes the file's type.
  EXPECT_EQ(file->GetType(), pelta::codec::E_Type(20));
  // The lost packet waits for a partner; eleven sent ones write the first
  // of them with it, the rest wait.
  for (int i = 1; i <= 11; ++i) {
    const YRTPFrame frame = FrameOf("s" + std::to_string(i));
    recorder.OnFrame(Cb::e_outgoing, 20, &frame);
  }
  ASSERT_TRUE(Eventually([&] { return file->Records().size() == 4; }));
  recorder.Stop();
  // After the two pairs already written, each of s2 to s11 follows with an empty record for its
  // missing partner, 24 records in all.
  std::vector<std::string> expected{"s0", "r0", "s1", ""};
  for (int i = 2; i <= 11; ++i) {
    expected.push_back("s" + std::to_string(i));
    expected.push_back("");
  }
  EXPECT_EQ(file->Records(), expected);
}

} // namespace
