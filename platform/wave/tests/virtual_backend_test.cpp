// The virtual wave backend: clock modes, generator, recorded playback,
// loopback delay and gain, buffer hand-back and injected failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "done_collector.h"
#include "wave/virtual_backend.h"

using namespace wave;

namespace {

// At 8 kHz, 16-bit mono there are 16 bytes per ms, so 320 bytes are 20 ms.
const PcmFormat k8k16{8000, 16, 1};

// Each header points into its own storage vector, so storage must not be resized after
// construction or the headers' data pointers would dangle.
struct Buffers {
  std::vector<std::vector<uint8_t>> storage;
  std::vector<WaveHdr> headers;
  Buffers(size_t count, uint32_t bytes) : storage(count, std::vector<uint8_t>(bytes)), headers(count) {
    for (size_t i = 0; i < count; ++i) {
      headers[i].data = storage[i].data();
      headers[i].bufferLength = bytes;
    }
  }
};

// Builds a signed 16-bit little-endian sample from bytes 2i and 2i+1.
int16_t Sample(const uint8_t* p, size_t i) { return int16_t(p[2 * i] | p[2 * i + 1] << 8); }

// With a manual clock, device time moves only on Advance. Mic is capture index 0 and Speaker is
// playback index 0.
std::shared_ptr<VirtualBackend> TwoDeviceBackend() {
  auto vb = VirtualBackend::New(VirtualBackend::Clock::Manual);
  vb->AddDevice(Direction::Capture, "Mic", "Virtual microphone");
  vb->AddDevice(Direction::Playback, "Speaker", "Virtual speaker");
  return vb;
}

} // namespace

// Devices are listed in the order they were added, per direction. Line In is added without a
// description.
TEST(VirtualBackend, ListsByDirection) {
  auto vb = TwoDeviceBackend();
  vb->AddDevice(Direction::Capture, "Line In");
  auto caps = vb->List(Direction::Capture);
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_EQ(caps[0].name, "Mic");
  EXPECT_EQ(caps[0].description, "Virtual microphone");
  EXPECT_EQ(caps[1].name, "Line In");
  auto plays = vb->List(Direction::Playback);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].name, "Speaker");
}

// Capture has only index 0, so index 1 is refused. So are 24-bit samples, rate 0 and zero
// channels.
TEST(VirtualBackend, OpenRefusals) {
  auto vb = TwoDeviceBackend();
  DoneCollector c;
  std::unique_ptr<Device> d;
  EXPECT_EQ(vb->Open(Direction::Capture, 1, k8k16, DoneCollector::Callback, &c, d), kBadDeviceId);
  EXPECT_EQ(vb->Open(Direction::Capture, 0, {8000, 24, 1}, DoneCollector::Callback, &c, d), kBadFormat);
  EXPECT_EQ(vb->Open(Direction::Capture, 0, {0, 16, 1}, DoneCollector::Callback, &c, d), kBadFormat);
  EXPECT_EQ(vb->Open(Direction::Capture, 0, {8000, 16, 0}, DoneCollector::Callback, &c, d), kBadFormat);
  // With no count given, the injected failure affects only the next Open, as the following
  // successful call shows.
  vb->InjectFailure("Mic", VirtualBackend::Op::Open, kNoMemory);
  EXPECT_EQ(vb->Open(Direction::Capture, 0, k8k16, DoneCollector::Callback, &c, d), kNoMemory);
  ASSERT_EQ(vb->Open(Direction::Capture, 0, k8k16, DoneCollector::Callback, &c, d), kOk);
  EXPECT_EQ(c.opens, 1);
  std::unique_ptr<Device> second;
  // A second open of a device already in use returns kAllocated.
  EXPECT_EQ(vb->Open(Direction::Capture, 0, k8k16, DoneCollector::Callback, &c, second), kAllocated);
  EXPECT_EQ(d->Close(), kOk);
  EXPECT_EQ(c.closes, 1);
  EXPECT_FALSE(vb->IsOpen("Mic"));
}

TEST(VirtualBackend, CaptureFollowsTheManualClock) {
  auto vb = TwoDeviceBackend();
  vb->SetGenerator("Mic", ToneGenerator(1000, 0.5));
  DoneCollector c;
  std::unique_ptr<Device> d;
  ASSERT_EQ(vb->Open(Direction::Capture, 0, k8k16, DoneCollector::Callback, &c, d), kOk);
  Buffers b(3, 320); // 20 ms each
  for (auto& h : b.headers) {
    ASSERT_EQ(d->Prepare(&h), kOk);
    ASSERT_EQ(d->AddBuffer(&h), kOk);
  }
  // Before Start, advancing time records nothing.
  vb->Advance(40); // not started: nothing recorded
  EXPECT_EQ(c.Count(), 0u);
  ASSERT_EQ(d->Start(), kOk);
  // 19 ms is 152 frames, short of the buffer's 160, so the buffer fills only after one more ms.
  vb->Advance(19);
  EXPECT_EQ(c.Count(), 0u);
  vb->Advance(1);
  ASSERT_EQ(c.Count(), 1u);
  WaveHdr* h = c.Take();
  EXPECT_EQ(h, &b.headers[0]);
  EXPECT_EQ(h->bytesRecorded, 320u);
  EXPECT_TRUE(h->flags & WaveHdr::kDone);
  EXPECT_FALSE(h->flags & WaveHdr::kInQueue);
  // A 1 kHz tone at 8 kHz: eight samples a cycle, peak 0.5 of full scale.
  int16_t peak = 0;
  for (size_t i = 0; i < 160; ++i)
    peak = std::max<int16_t>(peak, Sample(h->data, i));
  // Half of full scale is about 16384. With eight samples a cycle, sample 2 falls at the
  // quarter-cycle peak.
  EXPECT_NEAR(peak, 16384, 2);
  EXPECT_NEAR(Sample(h->data, 2), 16384, 2);
  uint64_t pos = 0;
  ASSERT_EQ(d->GetPosition(pos), kOk);
  // Position counts bytes: 320 after one 160-frame buffer.
  EXPECT_EQ(pos, 320u);
  // Stop hands back the half-filled buffer.
  vb->Advance(10);
  ASSERT_EQ(d->Stop(), kOk);
  h = c.Take();
  ASSERT_EQ(h, &b.headers[1]);
  EXPECT_EQ(h->bytesRecorded, 160u);
  // The third buffer is still queued after Stop, so Unprepare and Close are both refused.
  EXPECT_EQ(d->Unprepare(&b.headers[2]), kStillPlaying);
  EXPECT_EQ(d->Close(), kStillPlaying);
  // Reset hands back the remaining buffer with nothing recorded.
  ASSERT_EQ(d->Reset(), kOk);
  h = c.Take();
  ASSERT_EQ(h, &b.headers[2]);
  EXPECT_EQ(h->bytesRecorded, 0u);
  for (auto& hh : b.headers)
    EXPECT_EQ(d->Unprepare(&hh), kOk);
  EXPECT_EQ(d->Close(), kOk);
}

// Playback runs without Start. Stop pauses it and Start resumes it.
TEST(VirtualBackend, PlaybackIsRecordedAndPaced) {
  auto vb = TwoDeviceBackend();
  DoneCollector c;
  std::unique_ptr<Device> d;
  ASSERT_EQ(vb->Open(Direction::Playback, 0, k8k16, DoneCollector::Callback, &c, d), kOk);
  Buffers b(2, 320);
  for (size_t i = 0; i < 2; ++i) {
    // Buffer i is filled with the value i+1, so the recording shows which buffer each byte came
    // from.
    std::memset(b.storage[i].data(), int(i + 1), 320);
    d->Prepare(&b.headers[i]);
    ASSERT_EQ(d->AddBuffer(&b.headers[i]), kOk);
  }
  // Queued counts buffers that have not yet finished playing.
  EXPECT_EQ(vb->Queued("Speaker"), 2u);
  vb->Advance(20);
  EXPECT_EQ(c.Take(), &b.headers[0]);
  EXPECT_EQ(vb->Queued("Speaker"), 1u);
  ASSERT_EQ(d->Stop(), kOk); // paused: time passes, nothing plays
  vb->Advance(100);
  EXPECT_EQ(c.Count(), 0u);
  ASSERT_EQ(d->Start(), kOk);
  vb->Advance(20);
  EXPECT_EQ(c.Take(), &b.headers[1]);
  auto rec = vb->Recorded("Speaker");
  // Both 320-byte buffers are recorded in order: 640 bytes, starting with 1 and ending with 2.
  ASSERT_EQ(rec.size(), 640u);
  EXPECT_EQ(rec[0], 1);
  EXPECT_EQ(rec[639], 2);
  uint64_t pos = 0;
  d->GetPosition(pos);
  EXPECT_EQ(pos, 640u);
  // Reset brings the position back to 0.
  ASSERT_EQ(d->Reset(), kOk);
  d->GetPosition(pos);
  EXPECT_EQ(pos, 0u);
}

TEST(VirtualBackend, LoopbackClickArrivesAfterDelay) {
  auto vb = TwoDeviceBackend();
  // Speaker output reaches Mic 25 ms later, at half gain.
  vb->SetLoopback("Speaker", "Mic", 25, 0.5);
  DoneCollector cc, pc;
  std::unique_ptr<Device> mic, spk;
  ASSERT_EQ(vb->Open(Direction::Capture, 0, k8k16, DoneCollector::Callback, &cc, mic), kOk);
  ASSERT_EQ(vb->Open(Direction::Playback, 0, k8k16, DoneCollector::Callback, &pc, spk), kOk);
  Buffers out(1, 80); // 5 ms of a full-scale step
  // 40 samples of 0x7FFF (32767) fill the 80-byte buffer, which is 5 ms.
  for (size_t i = 0; i < 40; ++i) {
    out.storage[0][2 * i] = 0xFF;
    out.storage[0][2 * i + 1] = 0x7F;
  }
  // 800 bytes are 400 samples, or 50 ms.
  Buffers in(1, 800); // 50 ms
  mic->Prepare(&in.headers[0]);
  mic->AddBuffer(&in.headers[0]);
  mic->Start();
  spk->Prepare(&out.headers[0]);
  spk->AddBuffer(&out.headers[0]);
  vb->Advance(50);
  WaveHdr* h = cc.Take();
  ASSERT_NE(h, nullptr);
  for (size_t i = 0; i < 400; ++i) {
    // A 25 ms delay is 200 frames and 5 ms is 40 frames. 32767·0.5 = 16383.5, so within 1 of
    // 16383; every other sample is silence.
    const bool inClick = i >= 200 && i < 240; // 25..30 ms
    ASSERT_NEAR(Sample(h->data, i), inClick ? 16383 : 0, 1) << i;
  }
}

TEST(VirtualBackend, InjectedFailuresCountDown) {
  auto vb = TwoDeviceBackend();
  DoneCollector c;
  std::unique_ptr<Device> d;
  ASSERT_EQ(vb->Open(Direction::Capture, 0, k8k16, DoneCollector::Callback, &c, d), kOk);
  Buffers b(1, 320);
  // A count of 2 makes the next two calls fail, then Prepare succeeds.
  vb->InjectFailure("Mic", VirtualBackend::Op::Prepare, kNoMemory, 2);
  EXPECT_EQ(d->Prepare(&b.headers[0]), kNoMemory);
  EXPECT_EQ(d->Prepare(&b.headers[0]), kNoMemory);
  EXPECT_EQ(d->Prepare(&b.headers[0]), kOk);
  vb->InjectFailure("Mic", VirtualBackend::Op::AddBuffer, kError);
  EXPECT_EQ(d->AddBuffer(&b.headers[0]), kError);
  EXPECT_EQ(d->AddBuffer(&b.headers[0]), kOk);
  // Queueing a header that is already queued returns kStillPlaying.
  EXPECT_EQ(d->AddBuffer(&b.headers[0]), kStillPlaying); // already queued
  vb->InjectFailure("Mic", VirtualBackend::Op::Start, kError);
  EXPECT_EQ(d->Start(), kError);
  vb->InjectFailure("Mic", VirtualBackend::Op::Position, kInvalidHandle);
  uint64_t pos;
  EXPECT_EQ(d->GetPosition(pos), kInvalidHandle);
  WaveHdr unprepared;
  uint8_t byte;
  unprepared.data = &byte;
  unprepared.bufferLength = 1;
  // A header that was never prepared is refused with kUnprepared.
  EXPECT_EQ(d->AddBuffer(&unprepared), kUnprepared);
  // Reset hands back the queued header before its storage goes out of scope.
  d->Reset();
}

// The free clock jumps ahead as buffers allow. 50 × 320 bytes = 16000 bytes, which is 1000 ms at
// 16 bytes a ms.
TEST(VirtualBackend, FreeClockRunsAsFastAsBuffersAllow) {
  auto vb = VirtualBackend::New(VirtualBackend::Clock::Free);
  vb->AddDevice(Direction::Playback, "Speaker");
  DoneCollector c;
  std::unique_ptr<Device> d;
  ASSERT_EQ(vb->Open(Direction::Playback, 0, k8k16, DoneCollector::Callback, &c, d), kOk);
  Buffers b(1, 320);
  d->Prepare(&b.headers[0]);
  // The one header is queued again each time it comes back.
  for (int i = 0; i < 50; ++i) { // one second of audio, far quicker than a second
    ASSERT_EQ(d->AddBuffer(&b.headers[0]), kOk);
    ASSERT_EQ(c.Take(), &b.headers[0]);
  }
  EXPECT_EQ(vb->Recorded("Speaker").size(), 16000u);
  EXPECT_GE(vb->NowMs(), 1000u);
}

// Each 320-byte buffer carries its number; what is kept back is the latest
// of it in order, up to the limit, or all of it on request.
TEST(VirtualBackend, RecordedKeepsTheLatestUpToItsLimit) {
  struct Case {
    size_t limit;
    size_t kept;
  } cases[] = {{1000, 1000}, {3200, 3200}, {0, 16000}, {VirtualBackend::kDefaultRecordLimit, 16000}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.limit);
    auto vb = VirtualBackend::New(VirtualBackend::Clock::Free);
    vb->AddDevice(Direction::Playback, "Speaker");
    vb->SetRecordLimit("Speaker", test.limit);
    DoneCollector c;
    std::unique_ptr<Device> d;
    ASSERT_EQ(vb->Open(Direction::Playback, 0, k8k16, DoneCollector::Callback, &c, d), kOk);
    Buffers b(1, 320);
    d->Prepare(&b.headers[0]);
    std::vector<uint8_t> all;
    for (int i = 0; i < 50; ++i) {
      // Buffer i is filled with the byte value i, and the same bytes are appended to all as the
      // expected recording.
      std::fill(b.storage[0].begin(), b.storage[0].end(), uint8_t(i));
      all.insert(all.end(), b.storage[0].begin(), b.storage[0].end());
      ASSERT_EQ(d->AddBuffer(&b.headers[0]), kOk);
      ASSERT_EQ(c.Take(), &b.headers[0]);
    }
    // The recording must equal the last `kept` bytes of everything played.
    EXPECT_EQ(vb->Recorded("Speaker"), std::vector<uint8_t>(all.end() - ptrdiff_t(test.kept), all.end()));
    // ClearRecorded empties the recording.
    vb->ClearRecorded("Speaker");
    EXPECT_TRUE(vb->Recorded("Speaker").empty());
  }
}

// A buffer queued 50 ms after the clock's start plays frames 400 to 559.
TEST(VirtualBackend, TakeRecordedTellsTheFrameAfterTheLatestPlayed) {
  auto vb = VirtualBackend::New(VirtualBackend::Clock::Manual);
  vb->AddDevice(Direction::Playback, "Speaker");
  DoneCollector c;
  std::unique_ptr<Device> d;
  ASSERT_EQ(vb->Open(Direction::Playback, 0, k8k16, DoneCollector::Callback, &c, d), kOk);
  vb->Advance(50);
  Buffers b(1, 320);
  std::fill(b.storage[0].begin(), b.storage[0].end(), uint8_t(7));
  d->Prepare(&b.headers[0]);
  ASSERT_EQ(d->AddBuffer(&b.headers[0]), kOk);
  // The buffer queued at 50 ms finishes within the 30 ms that follow, so it completes in this
  // call.
  vb->Advance(30);
  ASSERT_EQ(c.Take(), &b.headers[0]);
  uint64_t endFrame = 0;
  EXPECT_EQ(vb->TakeRecorded("Speaker", endFrame), b.storage[0]);
  // The buffer played frames 400 to 559, so the frame after the latest played is 400 + 160 = 560.
  EXPECT_EQ(endFrame, 560u);
  // TakeRecorded empties what it returns, and gives an empty result for an unknown device name.
  EXPECT_TRUE(vb->Recorded("Speaker").empty());
  EXPECT_TRUE(vb->TakeRecorded("Nobody", endFrame).empty());
  d->Reset();
}

TEST(VirtualBackend, PacedClockNeverRunsAheadOfRealTime) {
  const auto created = std::chrono::steady_clock::now();
  auto vb = VirtualBackend::New(VirtualBackend::Clock::Paced);
  vb->AddDevice(Direction::Capture, "Mic");
  DoneCollector c;
  std::unique_ptr<Device> d;
  ASSERT_EQ(vb->Open(Direction::Capture, 0, k8k16, DoneCollector::Callback, &c, d), kOk);
  Buffers b(1, 320); // 20 ms
  d->Prepare(&b.headers[0]);
  d->AddBuffer(&b.headers[0]);
  d->Start();
  ASSERT_EQ(c.Take(), &b.headers[0]);
  // The device clock may trail real time (and catch up), never lead it.
  const uint64_t device = vb->NowMs();
  const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - created);
  // Filling one 20 ms buffer takes at least 20 ms of device time. Real elapsed time plus 1 ms
  // allows for rounding to whole milliseconds.
  EXPECT_GE(device, 20u);
  EXPECT_LE(device, uint64_t(real.count()) + 1);
}

TEST(VirtualBackend, ASharedSpeakerPlaysEveryOpenAndIsHeardFromTheOldest) {
  auto vb = TwoDeviceBackend();
  DoneCollector c1, c2;
  std::unique_ptr<Device> first, second;
  ASSERT_EQ(vb->Open(Direction::Playback, 0, k8k16, DoneCollector::Callback, &c1, first), kOk);
  EXPECT_EQ(vb->Open(Direction::Playback, 0, k8k16, DoneCollector::Callback, &c2, second), kAllocated);
  vb->SetShared("Speaker");
  // Once Speaker is shared, a second open succeeds, even at a different rate.
  ASSERT_EQ(vb->Open(Direction::Playback, 0, {48000, 16, 1}, DoneCollector::Callback, &c2, second), kOk);
  // A shared capture device is no such thing.
  vb->SetShared("Mic");
  std::unique_ptr<Device> mic1, mic2;
  ASSERT_EQ(vb->Open(Direction::Capture, 0, k8k16, DoneCollector::Callback, &c1, mic1), kOk);
  EXPECT_EQ(vb->Open(Direction::Capture, 0, k8k16, DoneCollector::Callback, &c1, mic2), kAllocated);

  // 320 bytes at 8 kHz and 1920 bytes at 48 kHz are both 20 ms of 16-bit mono.
  Buffers one(1, 320), two(2, 1920); // 20 ms each
  std::memset(one.storage[0].data(), 1, 320);
  first->Prepare(&one.headers[0]);
  first->AddBuffer(&one.headers[0]);
  for (size_t i = 0; i < 2; ++i) {
    std::memset(two.storage[i].data(), 2, 1920);
    second->Prepare(&two.headers[i]);
    second->AddBuffer(&two.headers[i]);
  }
  // Both play on the clock; only the first is heard.
  vb->Advance(20);
  EXPECT_EQ(c1.Take(), &one.headers[0]);
  EXPECT_EQ(c2.Take(), &two.headers[0]);
  // Only the first open's bytes, the value 1, are recorded.
  EXPECT_EQ(vb->Recorded("Speaker"), std::vector<uint8_t>(320, 1));
  // Once it closes the other is heard, in its own format.
  ASSERT_EQ(first->Close(), kOk);
  // Clearing first leaves only the second open's bytes in the next recording.
  vb->ClearRecorded("Speaker");
  vb->Advance(20);
  EXPECT_EQ(c2.Take(), &two.headers[1]);
  EXPECT_EQ(vb->Recorded("Speaker"), std::vector<uint8_t>(1920, 2));
  // Speaker stays open while any open of it remains.
  EXPECT_TRUE(vb->IsOpen("Speaker"));
  ASSERT_EQ(second->Close(), kOk);
  EXPECT_FALSE(vb->IsOpen("Speaker"));
}
