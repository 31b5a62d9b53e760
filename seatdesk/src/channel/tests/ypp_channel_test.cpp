// The media channel's two halves: which codecs open, the frames the
// transmitter makes (sizes, header bytes, sequence and timestamp), in-band
// DTMF in place of the microphone, a call's audio coming back through the
// jitter buffer for every codec, concealment, and loss counting.
#include <gtest/gtest.h>

#include "channel_test_util.h"
#include "pelta/codec/speech.h"
#include "pelta/dsp/dtmf_decoder.h"
#include "pelta/io/render.h"
#include "runtime/tick.h"
#include "runtime/trace.h"

using namespace channeltest;

namespace {

// Length of one device buffer, used both to size the PCM windows and as the step the test clock
// moves after each Read, so sending and playing stay in step.
constexpr uint32_t kBufferMs = 20;

// Each test gets a fresh channel whose transmitter hands its frames to owner, where TakeFrames
// collects them, and a test clock that the receive tests advance by hand.
class YPPChannelTest : public ::testing::Test {
protected:
  // One device buffer of the codec's PCM.
  static uint32_t BufferBytes(const YPPCodecAudioInfo& info) {
    // Bytes of PCM in kBufferMs of the codec's format; for 8 kHz 16-bit audio that is 160 samples,
    // 320 bytes.
    return info.GetSpeechInfo().format.CalcSize(kBufferMs);
  }

  rt::TestClock clock;
  RecordingOwner owner;
  YPPChannel channel{&owner};
};

TEST_F(YPPChannelTest, OnlyUsableAudioCodecsOpen) {
  // Ids 0 (no kind), 30 (audio the library cannot code), 200 (video) and 400 (data) are refused by
  // both halves, which stay closed.
  for (unsigned id : {200u, 30u, 0u, 400u}) {
    EXPECT_EQ(channel.GetTransmitter().Open(id), 0) << id;
    EXPECT_EQ(channel.GetReceiver().Open(id), 0) << id;
    EXPECT_FALSE(channel.GetTransmitter().IsOpen());
    EXPECT_FALSE(channel.GetReceiver().IsOpen());
  }
  // Open closes whatever was open first, so each usable id replaces the last one; the transmitter
  // reports direction 1 (encoder), the receiver 0 (decoder).
  for (unsigned id : kUsable) {
    ASSERT_EQ(channel.GetTransmitter().Open(id), 1) << id;
    ASSERT_EQ(channel.GetReceiver().Open(id), 1) << id;
    EXPECT_EQ(channel.GetTransmitter().GetInfo().GetCodec(), id);
    EXPECT_EQ(channel.GetTransmitter().GetInfo().GetDirection(), 1);
    EXPECT_EQ(channel.GetReceiver().GetInfo().GetCodec(), id);
    EXPECT_EQ(channel.GetReceiver().GetInfo().GetDirection(), 0);
  }
  // Both halves are still open on the last usable codec, so each Close does its work and writes
  // its level-4 trace line; a Close on a closed half returns before tracing.
  PTrace::Capture trace(4);
  channel.GetTransmitter().Close();
  channel.GetReceiver().Close();
  EXPECT_TRUE(trace.Contains("INFO\tTransmitter close channel"));
  EXPECT_TRUE(trace.Contains("INFO\tReceiver close channel"));
  EXPECT_TRUE(channel.GetTransmitter().GetInfo().IsEmpty());
  pelta::Buffer window;
  // A closed half answers 0 even for an empty window, because the open check comes before the
  // empty-window shortcut.
  EXPECT_EQ(channel.GetTransmitter().Send(window, nullptr), 0);
  EXPECT_EQ(channel.GetReceiver().Read(window, nullptr), 0);
}

// G.723.1 (id 20) packs 240 samples, 480 bytes of PCM, into a 24-byte payload, so 320-byte windows
// give a packet only on some sends.
TEST_F(YPPChannelTest, G7231FramesCarryTheRandomSequenceAndStepTheTimestampBy240) {
  YPPChannel::Transmitter& tx = channel.GetTransmitter();
  ASSERT_EQ(tx.Open(20), 1);
  const uint16_t first = tx.GetSequenceNumber();
  EXPECT_NE(first, 0);
  RecordingCallback callback;
  // 1440 samples, 2880 bytes: nine 320-byte windows, taken in turn by send.
  auto pcm = Sine(800, 6000, 8000, 160 * 9);
  auto send = [&](int i) {
    pelta::Buffer window(pcm.data() + 320 * i, 320);
    return tx.Send(window, &callback);
  };
  ASSERT_EQ(send(0), 1);
  EXPECT_TRUE(owner.TakeFrames().empty()); // 320 of 480 bytes queued

  // 640 bytes are now queued: one 480-byte packet goes out and 160 stay. The timestamp counts
  // samples up to the end of the packet, so the first frame carries 240, not 0.
  ASSERT_EQ(send(1), 1);
  std::vector<YRTPFrame> frames = owner.TakeFrames();
  ASSERT_EQ(frames.size(), 1u);
  const YRTPFrame& f = frames[0];
  ASSERT_EQ(f.size(), YRTPFrame::kHeaderSize + 24);
  // Sequence and timestamp sit big-endian in header bytes 2-3 and 4-7, the same positions
  // Receiver::Write reads them from.
  const std::vector<uint8_t> header{0x40, 0, uint8_t(first >> 8), uint8_t(first), 0, 0, 0, 240};
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 8), header);

  for (int i = 2; i < 9; ++i)
    ASSERT_EQ(send(i), 1);
  frames = owner.TakeFrames();
  ASSERT_EQ(frames.size(), 5u); // 9 buffers of 20 ms hold 6 packets of 30 ms
  for (size_t i = 0; i < frames.size(); ++i) {
    // Frame i here is packet i+2 overall, so its sequence is first+1+i and its timestamp 240 ×
    // (i+2), e.g. 480 for the second packet.
    EXPECT_EQ(frames[i].GetSequence(), uint16_t(first + 1 + i));
    EXPECT_EQ(frames[i].GetTimestamp(), 240u * (i + 2));
    EXPECT_EQ(frames[i].GetPayloadSize(), 24u);
  }
  // Six packets in all, each reported to the callback as outgoing with its frame present.
  EXPECT_EQ(tx.GetFramesSent(), 6u);
  ASSERT_EQ(callback.calls.size(), 6u);
  EXPECT_EQ(callback.calls[0].direction, 1);
  EXPECT_EQ(callback.calls[0].codec, 20u);
  EXPECT_TRUE(callback.calls[0].present);
}

// G.711 (id 1) packs 240 samples per packet, so 480 samples give exactly two frames; the 16-bit
// counter wraps from 65535 to 0 and goes on to 1.
TEST_F(YPPChannelTest, SequenceWrapsFrom65535To0) {
  YPPChannel::Transmitter& tx = channel.GetTransmitter();
  ASSERT_EQ(tx.Open(1), 1);
  tx.SetSequenceNumber(65535);
  auto pcm = Sine(800, 6000, 8000, 240 * 2);
  pelta::Buffer window(pcm.data(), uint32_t(pcm.size()));
  ASSERT_EQ(tx.Send(window, nullptr), 1);
  const std::vector<YRTPFrame> frames = owner.TakeFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].GetSequence(), 65535);
  EXPECT_EQ(frames[1].GetSequence(), 0);
  EXPECT_EQ(tx.GetSequenceNumber(), 1);
}

// Keys replace the microphone: 200 ms of the key's pair, 100 ms of silence.
TEST_F(YPPChannelTest, InBandKeysAreHeardByTheDetectorAfterAG711RoundTrip) {
  YPPChannel::Transmitter& tx = channel.GetTransmitter();
  ASSERT_EQ(tx.Open(1), 1);
  // A separate decoder stands in for the far end, turning each payload back into PCM for the
  // detector.
  auto decoder = pelta::codec::ISpeech::New(pelta::codec::e_g711u, false);
  auto detector = pelta::dsp::IDTMFDecoder::New(8000);
  auto detectorInput = std::dynamic_pointer_cast<pelta::io::IRender>(detector);
  ASSERT_TRUE(decoder && detectorInput);

  // The next Send takes these three keys, which then cover the microphone for the first 900 ms.
  owner.AddKeys("12#");
  constexpr int kBuffers = 60; // 1200 ms; the keys take 900 ms
  std::vector<uint8_t> heard;
  for (int i = 0; i < kBuffers; ++i) {
    // The sample offset 160 × i keeps the microphone sine continuous from one buffer to the next.
    auto mic = Sine(440, 4000, 8000, 160, uint32_t(160 * i));
    pelta::Buffer window(mic.data(), uint32_t(mic.size()));
    ASSERT_EQ(tx.Send(window, nullptr), 1);
    for (YRTPFrame& frame : owner.TakeFrames()) {
      // G.711 has one byte per sample, so the decoded 16-bit PCM is twice the payload size.
      std::vector<uint8_t> pcm(frame.GetPayloadSize() * 2);
      pelta::Buffer in(frame.GetPayload(), uint32_t(frame.GetPayloadSize()));
      pelta::Buffer out(pcm.data(), uint32_t(pcm.size()));
      ASSERT_TRUE(decoder->Process(in, out));
      heard.insert(heard.end(), pcm.begin(), pcm.end());
    }
  }
  pelta::Buffer all(heard.data(), uint32_t(heard.size()));
  // The whole call is written at once, so the detector sees the keys with their true spacing.
  ASSERT_TRUE(detectorInput->Write(all));
  EXPECT_STREQ(detector->GetDigits(), "12#");

  // 8 samples a millisecond: the gap after "1", the second key, and the
  // microphone again once the keys are done.
  const std::vector<double> samples = Samples(heard);
  auto slice = [&](int fromMs, int toMs) {
    return std::vector<double>(samples.begin() + fromMs * 8, samples.begin() + toMs * 8);
  };
  // 210-290 ms lies in the silence after "1", which sounds from 0 to 200 ms and is followed by 100
  // ms of gap.
  EXPECT_LT(Rms(slice(210, 290)), 50);
  // 310-490 ms lies inside "2", whose high tone is 1336 Hz; outweighing 440 Hz a hundredfold shows
  // the tone replaced the microphone rather than mixing with it.
  EXPECT_GT(PowerAt(slice(310, 490), 1336, 8000), 100 * PowerAt(slice(310, 490), 440, 8000));
  const std::vector<double> after = slice(950, 1150);
  EXPECT_GT(Rms(after), 2000);
  // From 950 ms the microphone is back (a 4000-amplitude sine has an RMS near 2828), and the last
  // key's 1477 Hz tone is gone.
  EXPECT_GT(PowerAt(after, 440, 8000), 100 * PowerAt(after, 1477, 8000));
}

// Sender and receiver in step, 20 ms at a time, on the test clock.
TEST_F(YPPChannelTest, ATonePassesTheChannelAtItsFrequencyForEveryCodec) {
  // Every usable codec is reopened on the same channel; Open closes the previous one and starts a
  // fresh jitter buffer.
  for (unsigned id : kUsable) {
    SCOPED_TRACE(id);
    ASSERT_EQ(channel.GetTransmitter().Open(id), 1);
    ASSERT_EQ(channel.GetReceiver().Open(id), 1);
    const YPPCodecAudioInfo info = channel.GetTransmitter().GetInfo();
    const uint32_t rate = info.GetSpeechInfo().format.sampleRate;
    const uint32_t bytes = BufferBytes(info);
    constexpr double kTone = 1000;
    std::vector<uint8_t> played;
    for (int i = 0; i < 100; ++i) {
      // bytes / 2 samples per buffer, offset by i buffers, keeps the tone continuous across sends.
      auto mic = Sine(kTone, 8000, rate, bytes / 2, bytes / 2 * uint32_t(i));
      pelta::Buffer window(mic.data(), bytes);
      ASSERT_EQ(channel.GetTransmitter().Send(window, nullptr), 1);
      for (const YRTPFrame& frame : owner.TakeFrames())
        ASSERT_EQ(channel.GetReceiver().Write(frame.data(), frame.size()), 1);
      std::vector<uint8_t> out(bytes);
      pelta::Buffer speaker(out.data(), bytes);
      ASSERT_EQ(channel.GetReceiver().Read(speaker, nullptr), 1);
      // Read must fill the whole window every time, by decoding or by concealment.
      ASSERT_EQ(speaker.len, 0u);
      // Only the last 50 buffers (1 s) are checked, after the jitter buffer's start-up delay has
      // passed.
      if (i >= 50)
        played.insert(played.end(), out.begin(), out.end());
      // The jitter buffer plays by the test clock, so the clock moves one buffer per round.
      clock.Advance(kBufferMs);
    }
    const std::vector<double> samples = Samples(played);
    EXPECT_GT(Rms(samples), 1000);
    EXPECT_NEAR(StrongestFrequency(samples, rate, 300, 3000), kTone, 25);
    EXPECT_GT(channel.GetReceiver().GetReceived(), 20u);
    EXPECT_EQ(channel.GetReceiver().GetLost(), 0u);
  }
}

TEST_F(YPPChannelTest, ConcealmentFillsTheWindowWhenNoPacketIsDue) {
  // Nothing was written, so no packet is due and the decoder conceals one whole packet: 480 bytes
  // for G.723.1, enough for the 320-byte window in one call, with 160 left queued.
  YPPChannel::Receiver& rx = channel.GetReceiver();
  ASSERT_EQ(rx.Open(20), 1);
  RecordingCallback callback;
  std::vector<uint8_t> out(320, 0x55);
  pelta::Buffer window(out.data(), 320);
  ASSERT_EQ(rx.Read(window, &callback), 1);
  EXPECT_EQ(window.len, 0u);
  ASSERT_EQ(callback.calls.size(), 1u); // one 30 ms packet concealed
  EXPECT_EQ(callback.calls[0].direction, 0);
  EXPECT_EQ(callback.calls[0].codec, 20u);
  EXPECT_FALSE(callback.calls[0].present);
  // A concealed packet does not count as received.
  EXPECT_EQ(rx.GetReceived(), 0u);
}

TEST_F(YPPChannelTest, WriteTakesOnlyFramesOfAtMost1024Bytes) {
  YPPChannel::Receiver& rx = channel.GetReceiver();
  YRTPFrame frame;
  frame.SetPayloadSize(10);
  // A ten-byte payload after the header; the frame is refused while the receiver is closed and
  // taken once it is open.
  EXPECT_EQ(rx.Write(frame.data(), frame.size()), 0); // closed
  ASSERT_EQ(rx.Open(1), 1);
  EXPECT_EQ(rx.Write(frame.data(), frame.size()), 1);
  // Seven bytes is shorter than the header, so the frame is refused.
  EXPECT_EQ(rx.Write(frame.data(), 7), 0);
  EXPECT_EQ(rx.Write(nullptr, 20), 0);
  std::vector<uint8_t> big(YRTPFrame::kMaxSize + 1, 0x40);
  // One byte over kMaxSize is refused before anything is parsed.
  EXPECT_EQ(rx.Write(big.data(), big.size()), 0);
}

// Sequences played in this order; what the receiver counts.
TEST_F(YPPChannelTest, LossesCountTheGapsBetweenSequenceNumbers) {
  // received counts played packets plus the missing ones inside a counted gap; lost counts only
  // the missing ones.
  struct Case {
    const char* name;
    std::vector<uint16_t> sequences;
    unsigned received;
    unsigned lost;
  };
  // 10 then 14 counts 1 + 1 + 3 = 5 received and 3 lost. A jump of 190 is over the counted limit
  // and an older packet is a negative step, so neither adds loss; 65534 then 0 is a step of 2, one
  // lost, and "from 0" shows that a first sequence of 0 is still a known predecessor.
  const Case cases[] = {
      {"wrap", {65535, 0}, 2, 0},
      {"gap of 4", {10, 14}, 5, 3},
      {"jump over 100", {10, 200}, 2, 0},
      {"gap of 100", {10, 110}, 101, 99},
      {"older", {10, 9}, 2, 0},
      {"real 0 after a wrap", {65534, 0}, 3, 1},
      {"from 0", {0, 2}, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YPPChannel::Receiver& rx = channel.GetReceiver();
    ASSERT_EQ(rx.Open(1), 1);
    // Timestamps advance 240 per packet, matching G.711's 240-sample packets.
    uint32_t timestamp = 240;
    for (uint16_t sequence : c.sequences) {
      YRTPFrame frame;
      frame.SetSequence(sequence);
      frame.SetTimestamp(timestamp);
      frame.SetPayloadSize(240);
      timestamp += 240;
      const unsigned before = rx.GetReceived();
      ASSERT_EQ(rx.Write(frame.data(), frame.size()), 1);
      // Read (concealing meanwhile) until this packet has been played.
      for (int i = 0; i < 50 && rx.GetReceived() == before; ++i) {
        std::vector<uint8_t> out(320);
        pelta::Buffer window(out.data(), 320);
        ASSERT_EQ(rx.Read(window, nullptr), 1);
        // Up to 50 rounds of 20 ms give the jitter buffer a second to release the packet.
        clock.Advance(kBufferMs);
      }
    }
    EXPECT_EQ(rx.GetReceived(), c.received);
    EXPECT_EQ(rx.GetLost(), c.lost);
    // The fraction is scaled to 256; for the gap of 100 that is 99 × 256 / 101 = 250.
    const unsigned expected = c.received ? c.lost * 256 / c.received : 0;
    EXPECT_EQ(rx.TakeLossFraction(), expected);
    EXPECT_EQ(rx.TakeLossFraction(), 0u); // nothing new since
    // Close clears the counters, so the next case starts from nothing and its first sequence again
    // has no predecessor.
    rx.Close();
    EXPECT_EQ(rx.GetReceived(), 0u);
  }
}

} // namespace
