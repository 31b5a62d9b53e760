// A whole call between two virtual sound cards through the loopback bridge:
// ringback while alerting (tone or file), both tones after the answer, hold,
// mute of the own speaker, hang-up by either side, a peer that closes the
// channels before the session goes, and the recorders on one party.
#include <gtest/gtest.h>

#include <fstream>

#include "pelta/io/file_source.h"
#include "pelta/io/source.h"
#include "pelta/io/yas_raw_file.h"
#include "runtime/trace.h"
#include "voice/voice_thread.h"
#include "voice_call.h"

using namespace voicetest;

namespace {

constexpr double kRingback1 = 440;
constexpr double kRingback2 = 480;
constexpr double kFileTone = 700;
constexpr double kLaterFileTone = 900;
constexpr uint32_t kListenMs = 1000;
// A component this strong is there; this weak, absent.
constexpr double kPresent = 500;
constexpr double kAbsent = 100;

double Ringback(const std::vector<double>& x) { return Amplitude(x, kRingback1) + Amplitude(x, kRingback2); }

class VoiceCallTest : public VoiceCall, public testing::WithParamInterface<unsigned> {};

TEST_P(VoiceCallTest, RingbackWhileAlertingThenEachHearsTheOtherUntilTheHangUp) {
  AlertingCall(GetParam());
  // The calling side hears the called side's ringback, the called side
  // nothing; neither microphone is sent. Ringback sounds for 2 s in every
  // 6, and a busy machine may have the caller start listening in its silent
  // part.
  std::vector<double> caller = Listen(kCallerParty.speaker, kListenMs);
  for (int more = 0; more < 6 && Ringback(caller) <= kPresent; ++more) {
    EXPECT_LT(Amplitude(caller, kCalleeTone), kAbsent);
    caller = Listen(kCallerParty.speaker, kListenMs);
  }
  EXPECT_GT(Ringback(caller), kPresent);
  EXPECT_LT(Amplitude(caller, kCalleeTone), kAbsent);
  EXPECT_LT(channeltest::Rms(Listen(kCalleeParty.speaker, kListenMs)), 1);

  // Each speaker's record starts where its ringback or silence must end:
  // the caller's once the callee's call is connected, the callee's once the
  // caller's is. The answer itself takes effect on the session's thread, in
  // time that a busy machine stretches.
  ASSERT_EQ(callee->Answer(), 1);
  ASSERT_TRUE(Serve([&] { return calleeSink.Count("connected") == 1; }));
  backend->ClearRecorded(kCallerParty.speaker);
  ASSERT_TRUE(Serve([&] { return callerSink.Count("connected") == 1; }));
  backend->ClearRecorded(kCalleeParty.speaker);
  for (const auto& [speaker, tone] : {std::pair{kCallerParty.speaker, kCalleeTone},
                                      std::pair{kCalleeParty.speaker, kCallerTone}}) {
    SCOPED_TRACE(speaker);
    const std::vector<double> heard = Played(speaker, channeltest::kInFlightMs + kListenMs);
    channeltest::ExpectSwitchedTo(heard, {kRingback1, kRingback2}, tone, kDeviceRate, kPresent, kAbsent);
  }

  ASSERT_EQ(callee->Release(e_r_ok, e_actor_self, 1), 1);
  ASSERT_TRUE(Serve([&] { return callerSink.Count("released") == 1 && calleeSink.Count("released") == 1; }));
  EXPECT_FALSE(callerVoice.IsDeviceOpen());
  EXPECT_FALSE(calleeVoice.IsDeviceOpen());
  EXPECT_TRUE(AllDevicesClosed());
}

INSTANTIATE_TEST_SUITE_P(Codecs, VoiceCallTest, testing::Values(20u, 1u),
                         [](const testing::TestParamInfo<unsigned>& info) { return "codec" + std::to_string(info.param); });

class VoiceCallOf20 : public VoiceCall {};

TEST_F(VoiceCallOf20, ARingbackFileReplacesTheToneUnlessItCannotBePlayed) {
  struct Case {
    const char* name;
    bool ringback; // tone expected, else the file's
  };
  const std::string wav = (folder / "ringback.wav").string();
  const std::string empty = (folder / "empty.wav").string();
  const std::string garbage = (folder / "garbage.wav").string();
  WriteToneWav(wav, {{kFileTone, 3000}});
  std::ofstream(empty).close();
  std::ofstream(garbage) << "not a sound file at all";
  const std::vector<std::pair<std::string, Case>> cases{{wav, {"wav", false}},
                                                        {empty, {"empty", true}},
                                                        {garbage, {"unreadable", true}},
                                                        {(folder / "missing.wav").string(), {"missing", true}}};
  for (const auto& [path, c] : cases) {
    SCOPED_TRACE(c.name);
    starts.clear();
    callerSink.events.clear();
    calleeSink.events.clear();
    calleeVoice.SetRingbackFile(path);
    AlertingCall(20);
    const std::vector<double> heard = Listen(kCallerParty.speaker, kListenMs);
    if (c.ringback) {
      EXPECT_GT(Ringback(heard), kPresent);
      EXPECT_LT(Amplitude(heard, kFileTone), kAbsent);
    } else {
      EXPECT_GT(Amplitude(heard, kFileTone), kPresent);
      EXPECT_LT(Ringback(heard), kAbsent);
    }
    caller.reset();
    callee.reset();
    EXPECT_TRUE(AllDevicesClosed());
    bridge.reset();
    reflector.reset();
  }
}

// The first 20 ms window of `x` in which the file is heard: the strongest of
// the microphone's and the file's tones there, if present, and not the
// microphone's; else 0. The window where the sound switches also holds the
// switch's splatter, which can reach a neighbouring tone's bin.
double FirstOfTheFile(const std::vector<double>& x) {
  constexpr size_t kWindow = kDeviceRate / 50;
  for (size_t at = 0; at + kWindow <= x.size(); at += kWindow) {
    const std::vector<double> window(x.begin() + long(at), x.begin() + long(at + kWindow));
    double strongest = 0;
    double amplitude = kPresent;
    for (double tone : {kCalleeTone, kFileTone, kLaterFileTone})
      if (const double a = Amplitude(window, tone); a > amplitude) {
        strongest = tone;
        amplitude = a;
      }
    if (strongest != 0 && strongest != kCalleeTone)
      return strongest;
  }
  return 0;
}

// G.711: on a loaded machine a frame may come too late and be concealed,
// which G.711 turns into a 20 ms gap, while G.723.1 fed a steady tone never
// recovers from it (its decoder's pitch memory drifts from the coder's).
class VoiceCallOf1 : public VoiceCall {};

TEST_F(VoiceCallOf1, HoldSendsTheHoldFileFromItsStartEachTime) {
  const std::string hold = (folder / "hold.wav").string();
  WriteToneWav(hold, {{kFileTone, 400}, {kLaterFileTone, 3000}});
  calleeVoice.SetHoldMusicFile(hold);
  ConnectedCall(1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    calleeVoice.SetMute(VoiceThread::e_hold, 1);
    EXPECT_EQ(calleeVoice.GetMute(VoiceThread::e_hold), 1);
    const std::vector<double> heard = Listen(kCallerParty.speaker, 1500);
    EXPECT_EQ(FirstOfTheFile(heard), kFileTone);
    // The microphone still in flight when the hold began is gone by now, and
    // the file goes on. On a loaded machine frames come late and concealed
    // ones splatter over the band, so up to two more half seconds of the
    // file's later tone are heard before judging.
    std::vector<double> later(heard.end() - kDeviceRate / 2, heard.end());
    auto others = [&] { return Amplitude(later, kCalleeTone) + Amplitude(later, kFileTone); };
    for (int more = 0; more < 2 && others() >= kAbsent; ++more)
      later = Listen(kCallerParty.speaker, 500);
    EXPECT_GT(Amplitude(later, kLaterFileTone), kPresent);
    EXPECT_LT(others(), kAbsent);

    calleeVoice.SetMute(VoiceThread::e_hold, 0);
    ASSERT_TRUE(ServeFor(kSettleMs));
    EXPECT_GT(Amplitude(Listen(kCallerParty.speaker, 500), kCalleeTone), kPresent);
  }
}

TEST_F(VoiceCallOf20, HoldWithoutAFileIsSilenceAndMutingSilencesTheOwnSpeaker) {
  ConnectedCall();
  calleeVoice.SetMute(VoiceThread::e_hold, 1);
  ASSERT_TRUE(ServeFor(kSettleMs));
  const std::vector<double> held = Listen(kCallerParty.speaker, 500);
  EXPECT_LT(Amplitude(held, kCalleeTone), kAbsent);
  EXPECT_LT(channeltest::Rms(held), kAbsent);
  calleeVoice.SetMute(VoiceThread::e_hold, 0);

  callerVoice.SetMute(VoiceThread::e_mutePlayback, 1);
  ASSERT_TRUE(ServeFor(kSettleMs));
  EXPECT_LT(channeltest::Rms(Listen(kCallerParty.speaker, 500)), 1);
  // Only the own speaker: the other side still hears this one.
  EXPECT_GT(Amplitude(Listen(kCalleeParty.speaker, 500), kCallerTone), kPresent);
  callerVoice.SetMute(VoiceThread::e_mutePlayback, 0);
  ASSERT_TRUE(ServeFor(kSettleMs));
  EXPECT_GT(Amplitude(Listen(kCallerParty.speaker, 500), kCalleeTone), kPresent);
}

TEST_F(VoiceCallOf20, AHangUpByEitherSideClosesBothDevices) {
  for (const bool callerHangsUp : {true, false}) {
    SCOPED_TRACE(callerHangsUp ? "caller" : "callee");
    starts.clear();
    callerSink.events.clear();
    calleeSink.events.clear();
    ConnectedCall();
    YPPSessionWrap& hangsUp = callerHangsUp ? *caller : *callee;
    ASSERT_EQ(hangsUp.Release(e_r_ok, e_actor_self, 1), 1);
    ASSERT_TRUE(Serve([&] { return callerSink.Count("released") == 1 && calleeSink.Count("released") == 1; }));
    EXPECT_FALSE(callerVoice.IsDeviceOpen());
    EXPECT_FALSE(calleeVoice.IsDeviceOpen());
    EXPECT_TRUE(AllDevicesClosed());
    caller.reset();
    callee.reset();
    bridge.reset();
    reflector.reset();
  }
}

TEST_F(VoiceCallOf20, ChannelsThePeerClosedStopTheVoiceThreadBeforeTheSessionGoes) {
  ConnectedCall();
  YMPSignal close(e_sig_closeChannel);
  Sig::CloseChannel wrapped(&close);
  wrapped.SetIdentifier(YPPChannel::kChannelNumber);
  wrapped.SetResult(e_r_ok);
  wrapped.SetDirection(e_cd_both);
  ASSERT_TRUE(caller->SendSignal(close));
  ASSERT_TRUE(Serve([&] {
    return !callee->GetChannel().GetTransmitter().IsOpen() && !callee->GetChannel().GetReceiver().IsOpen();
  }));
  // Not reported: the voice thread still runs on the session.
  EXPECT_EQ(calleeSink.Count("channelClosed"), 0u);
  EXPECT_TRUE(calleeVoice.IsDeviceOpen());

  PTrace::Capture trace(1);
  callee.reset();
  EXPECT_TRUE(trace.Contains("WARN\tYPPSessionWrap voice thread still running, stopped first"));
  EXPECT_FALSE(calleeVoice.IsDeviceOpen());
  EXPECT_FALSE(backend->IsOpen(kCalleeParty.mic));
  EXPECT_FALSE(backend->IsOpen(kCalleeParty.speaker));
  // Stopping it again, as the phone then does, returns at once.
  calleeVoice.Stop();
}

// Reads a whole source.
std::vector<uint8_t> ReadAll(pelta::io::ISource& source) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> chunk(3200);
  for (;;) {
    pelta::Buffer window(chunk.data(), uint32_t(chunk.size()));
    if (!source.Read(window) || window.len == chunk.size())
      return out;
    out.insert(out.end(), chunk.begin(), chunk.end() - window.len);
  }
}

TEST_F(VoiceCallOf20, RecordersWriteTheCallOfOneParty) {
  ConnectedCall();
  const std::string yasPath = (folder / "call.yas").string();
  const std::string wavPath = (folder / "call.wav").string();
  auto file = pelta::io::IYASRawFile::New();
  ASSERT_TRUE(file->Open(yasPath, true));
  auto wave = pelta::io::IWaveFileRender::New();
  ASSERT_TRUE(wave->Open(wavPath, pelta::Format(kFileRate, 16, 2)));
  ASSERT_EQ(callerVoice.AttachRecorders(file, std::dynamic_pointer_cast<pelta::io::IRender>(wave)), 1);
  ASSERT_TRUE(ServeFor(1000));
  callerVoice.Stop();
  file->Close();
  wave->Close();

  // Container: the codec as type, two tracks, records alternating sent and
  // received; each track decodes to its side's tone.
  auto raw = pelta::io::IYASRawFile::New();
  ASSERT_TRUE(raw->Open(yasPath, false));
  EXPECT_EQ(raw->GetType(), pelta::codec::E_Type(20));
  EXPECT_EQ(raw->GetInterleave(), 2u);
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> record(1024);
  while (!raw->IsEof()) {
    pelta::Buffer window(record.data(), uint32_t(record.size()));
    ASSERT_TRUE(raw->Read(window));
    sizes.push_back(uint32_t(record.size()) - window.len);
  }
  raw->Close();
  ASSERT_GE(sizes.size(), 40u); // a second of 30 ms packets, both ways
  EXPECT_EQ(sizes.size() % 2, 0u);
  size_t full = 0;
  for (uint32_t size : sizes)
    full += size == 24;
  EXPECT_GE(full, sizes.size() * 9 / 10);
  for (const auto& [track, tone] : {std::pair{0u, kCallerTone}, std::pair{1u, kCalleeTone}}) {
    SCOPED_TRACE(track);
    auto source = pelta::io::IFileSource::New();
    ASSERT_TRUE(source->Open(yasPath, pelta::Format(kFileRate, 16, 1)));
    ASSERT_TRUE(source->MuteTrack(1 - track, true));
    const std::vector<double> decoded = channeltest::Samples(ReadAll(dynamic_cast<pelta::io::ISource&>(*source)));
    EXPECT_NEAR(channeltest::StrongestFrequency(decoded, kFileRate, 300, 3000), tone, 15);
  }

  // WAVE: the own tone left, the peer's right.
  auto source = pelta::io::IFileSource::New();
  ASSERT_TRUE(source->Open(wavPath, pelta::Format(0, 0, 0)));
  const std::vector<double> stereo = channeltest::Samples(ReadAll(dynamic_cast<pelta::io::ISource&>(*source)));
  std::vector<double> left, right;
  for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
    left.push_back(stereo[i]);
    right.push_back(stereo[i + 1]);
  }
  ASSERT_GE(left.size(), size_t(kFileRate / 2));
  EXPECT_NEAR(channeltest::StrongestFrequency(left, kFileRate, 300, 3000), kCallerTone, 15);
  EXPECT_NEAR(channeltest::StrongestFrequency(right, kFileRate, 300, 3000), kCalleeTone, 15);
}

} // namespace
