// The sound player: the chunk sequence of loops and pauses, refusals, progress,
// 8-bit silence, players dropped at once, Stop on a blocked device write, on
// a stalled call device on either side, and StopAll, on memory sources, a
// recording render and the virtual backend.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "pelta/io/device.h"
#include "pelta/io/full_duplex_device.h"
#include "pelta/io/sound_play.h"
#include "runtime/trace.h"
#include "testsupport/eventually.h"
#include "wave/virtual_backend.h"

using namespace pelta;
using namespace pelta::io;
using testsupport::Eventually;
namespace fs = std::filesystem;

namespace {

const Format k8k16(8000, 16, 1);
const Format k8k8(8000, 8, 1);
constexpr uint32_t kChunk16 = 3200; // 200 ms at 8 kHz, 16 bits

// A source over bytes in memory; `sized` says whether it reports a length.
class MemorySource : public ISource {
public:
  MemorySource(const Format& format, std::vector<uint8_t> bytes, bool sized = true)
      : m_format(format), m_bytes(std::move(bytes)), m_sized(sized) {}
  const Format GetFormat() const override { return m_format; }
  bool Read(Buffer& window) override {
    const uint32_t n = std::min<uint32_t>(window.len, uint32_t(m_bytes.size()) - m_pos);
    std::copy_n(m_bytes.begin() + m_pos, n, window.data);
    m_pos += n;
    window.Decrease(n);
    return true;
  }
  uint32_t GetPosition() const override { return m_pos; }
  bool SetPosition(uint32_t bytes) override {
    m_pos = std::min<uint32_t>(bytes, uint32_t(m_bytes.size()));
    return true;
  }
  uint32_t GetLength() const override { return m_sized ? uint32_t(m_bytes.size()) : 0; }

private:
  Format m_format;
  std::vector<uint8_t> m_bytes;
  uint32_t m_pos = 0;
  bool m_sized;
};

// `ms` of a constant non-silent 16-bit sample.
std::shared_ptr<ISource> Tone16(uint32_t ms, bool sized = true) {
  std::vector<uint8_t> bytes(k8k16.CalcSize(ms));
  for (size_t i = 0; i < bytes.size(); i += 2)
    bytes[i] = 0x34, bytes[i + 1] = 0x12;
  return std::make_shared<MemorySource>(k8k16, std::move(bytes), sized);
}

// Records every chunk written; a device (4 buffers) when asked, so that the
// player plays out behind the sound.
class RecordingRender : public IRender {
public:
  explicit RecordingRender(const Format& format) : m_format(format) {}
  const Format GetFormat() const override { return m_format; }
  bool Write(Buffer& window) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_chunks.emplace_back(window.data, window.data + window.len);
    m_position += window.len;
    window.Decrease(window.len);
    return true;
  }
  uint32_t GetPosition() const override { return m_position; }
  std::vector<std::vector<uint8_t>> Chunks() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_chunks;
  }

private:
  Format m_format;
  mutable std::mutex m_lock;
  std::vector<std::vector<uint8_t>> m_chunks;
  uint32_t m_position = 0;
};

class RecordingDevice : public RecordingRender, public IDevice {
public:
  using RecordingRender::RecordingRender;
  bool Open(std::string_view, const Format&, const BufferParam&) override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  BufferParam GetBufferParam() const override { return BufferParam(kChunk16, 4); }
  void Abort() override {}
  unsigned GetSignalLevel() override { return 0; }
};

// A chunk sequence in short: 'S' sound, 'Z' silence, '?' a mixture.
std::string Pattern(const std::vector<std::vector<uint8_t>>& chunks, uint8_t silence) {
  std::string out;
  for (const auto& c : chunks) {
    const auto quiet = std::count(c.begin(), c.end(), silence);
    out += quiet == long(c.size()) ? 'Z' : quiet == 0 ? 'S' : '?';
  }
  return out;
}

bool Ends(const std::shared_ptr<ISoundPlay>& player) {
  return Eventually([&] { return !player->IsPlaying(); });
}

class SoundPlayer : public ::testing::Test {
protected:
  void SetUp() override {
    configDir = fs::temp_directory_path() / ("pelta_player_" + std::to_string(getpid()));
    fs::create_directories(configDir);
    setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
    vb = wave::VirtualBackend::New(wave::VirtualBackend::Clock::Manual);
    vb->AddDevice(wave::Direction::Playback, "Speaker");
    vb->AddDevice(wave::Direction::Playback, "Headset");
    vb->AddDevice(wave::Direction::Capture, "Mic");
    wave::SetBackend(vb);
    ISoundPlay::SetRenderDevice("Speaker");
  }
  void TearDown() override {
    ISoundPlay::StopAll();
    wave::SetBackend(nullptr);
    fs::remove_all(configDir);
  }

  // Plays on a device of the manual clock until the writer blocks there.
  std::shared_ptr<ISoundPlay> BlockedOn(const std::string& device) {
    ISoundPlay::SetRenderDevice(device);
    auto player = ISoundPlay::Play(Tone16(10000), 1, 0);
    EXPECT_NE(player, nullptr);
    EXPECT_TRUE(Eventually([&] { return vb->Queued(device) == 4; }));
    return player;
  }

  fs::path configDir;
  std::shared_ptr<wave::VirtualBackend> vb;
};

} // namespace

struct SequenceCase {
  const char* name;
  uint32_t soundMs;
  unsigned loops;
  unsigned intervalMs;
  bool device;
  const char* expected;
};

TEST_F(SoundPlayer, ChunkSequenceOfLoopsAndPauses) {
  const SequenceCase cases[] = {
      {"three plays, 500 ms apart", 1000, 3, 500, true, "SSSSSZZZSSSSSZZZSSSSSZZZZZZZZ"},
      {"zero loops play once", 1000, 0, 500, true, "SSSSSZZZZZZZZ"},
      {"one loop plays once", 600, 1, 0, true, "SSSZZZZZZZZ"},
      {"no pause beyond the end chunk", 400, 2, 199, false, "SSZSS"},
      {"pause rounds down to chunks", 400, 2, 599, false, "SSZZZSS"},
      {"partial last chunk padded", 300, 2, 200, false, "S?ZZS?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto render = c.device ? std::make_shared<RecordingDevice>(k8k16) : std::make_shared<RecordingRender>(k8k16);
    auto player = ISoundPlay::Play(Tone16(c.soundMs), render, c.loops, c.intervalMs);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(Ends(player));
    const auto chunks = render->Chunks();
    EXPECT_EQ(Pattern(chunks, 0), c.expected);
    for (const auto& chunk : chunks)
      EXPECT_EQ(chunk.size(), kChunk16);
  }
}

TEST_F(SoundPlayer, RefusesWhatCannotPlay) {
  auto render = std::make_shared<RecordingRender>(k8k16);
  auto wide = std::make_shared<RecordingRender>(Format(8000, 16, 2));
  auto zeroRate = std::make_shared<MemorySource>(Format(0, 16, 1), std::vector<uint8_t>(100));
  auto zeroBits = std::make_shared<MemorySource>(Format(8000, 0, 1), std::vector<uint8_t>(100));
  auto zeroChannels = std::make_shared<MemorySource>(Format(8000, 16, 0), std::vector<uint8_t>(100));
  auto subByte = std::make_shared<MemorySource>(Format(8000, 4, 1), std::vector<uint8_t>(100));
  EXPECT_EQ(ISoundPlay::Play(Tone16(200), wide, 1, 0), nullptr) << "differing formats";
  EXPECT_EQ(ISoundPlay::Play(nullptr, render, 1, 0), nullptr) << "no source";
  EXPECT_EQ(ISoundPlay::Play(Tone16(200), nullptr, 1, 0), nullptr) << "no render";
  EXPECT_EQ(ISoundPlay::Play(std::shared_ptr<ISource>(), 1, 0), nullptr) << "no source, device";
  EXPECT_EQ(ISoundPlay::Play((configDir / "missing.wav").string(), 1, 0), nullptr) << "missing file";
  for (auto source : {zeroRate, zeroBits, zeroChannels, subByte}) {
    auto same = std::make_shared<RecordingRender>(source->GetFormat());
    EXPECT_EQ(ISoundPlay::Play(source, same, 1, 0), nullptr);
    EXPECT_EQ(ISoundPlay::Play(source, 1, 0), nullptr);
    EXPECT_TRUE(same->Chunks().empty());
  }
  ISoundPlay::SetRenderDevice("no such device");
  EXPECT_EQ(ISoundPlay::Play(Tone16(200), 1, 0), nullptr) << "unknown render device";
  EXPECT_TRUE(render->Chunks().empty());
  EXPECT_TRUE(wide->Chunks().empty());
}

TEST_F(SoundPlayer, ProgressReachesAllOfASizedSource) {
  auto render = std::make_shared<RecordingRender>(k8k16);
  auto player = ISoundPlay::Play(Tone16(1000), render, 1, 0);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(Ends(player));
  EXPECT_EQ(player->GetProgress(), 100u);

  auto unsized = ISoundPlay::Play(Tone16(1000, false), render, 1, 0);
  ASSERT_NE(unsized, nullptr);
  ASSERT_TRUE(Ends(unsized));
  EXPECT_EQ(unsized->GetProgress(), 0u);
}

TEST_F(SoundPlayer, EightBitSilenceIsMidScale) {
  // 300 ms of loud 8-bit sound: the second chunk is half padding.
  auto source = std::make_shared<MemorySource>(k8k8, std::vector<uint8_t>(2400, 0xF0));
  auto render = std::make_shared<RecordingDevice>(k8k8);
  auto player = ISoundPlay::Play(source, render, 2, 200);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(Ends(player));
  const auto chunks = render->Chunks();
  EXPECT_EQ(Pattern(chunks, 0x80), "S?ZZS?ZZZZZZZZ");
  ASSERT_GE(chunks.size(), 2u);
  EXPECT_EQ(chunks[1][799], 0xF0);
  EXPECT_EQ(chunks[1][800], 0x80);
}

TEST_F(SoundPlayer, DroppedPlayersPlayToTheEndAndGo) {
  constexpr int kRuns = 200;
  std::vector<std::weak_ptr<ISource>> sources;
  auto render = std::make_shared<RecordingRender>(k8k16);
  for (int i = 0; i < kRuns; ++i) {
    auto source = Tone16(400);
    sources.push_back(source);
    ASSERT_NE(ISoundPlay::Play(source, render, 2, 0), nullptr); // dropped at once
  }
  // Each job ended and released its player, and the player its source.
  EXPECT_TRUE(Eventually([&] {
    return std::all_of(sources.begin(), sources.end(), [](auto& s) { return s.expired(); });
  }));
  EXPECT_EQ(render->Chunks().size(), size_t(kRuns) * 5);
}

TEST_F(SoundPlayer, PlaysOutOnTheRenderDevice) {
  ISoundPlay::SetRenderDevice("Headset");
  auto source = Tone16(1000);
  auto player = ISoundPlay::Play(source, 1, 0);
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(vb->IsOpen("Headset"));
  ASSERT_TRUE(Eventually([&] {
    vb->Advance(200);
    return !player->IsPlaying();
  }));
  EXPECT_FALSE(vb->IsOpen("Headset"));
  // The whole sound was played before the device closed, silence behind it.
  const auto played = vb->Recorded("Headset");
  ASSERT_GE(played.size(), size_t(5 * kChunk16));
  for (size_t i = 0; i < played.size(); ++i)
    ASSERT_EQ(played[i], i >= 5 * kChunk16 ? 0 : (i % 2 ? 0x12 : 0x34)) << i;
  EXPECT_TRUE(vb->Recorded("Speaker").empty());
}

TEST_F(SoundPlayer, StopReleasesABlockedWrite) {
  auto player = BlockedOn("Speaker");
  ASSERT_TRUE(player->IsPlaying());
  player->Stop();
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_FALSE(vb->IsOpen("Speaker"));
}

// A call's device as the player's source or render, stalled (the clock
// stands still): Stop aborts that side, and the aborted device call ends the
// player's whole 200 ms read or write, not just its current 20 ms frame.
TEST_F(SoundPlayer, StopReturnsOnAStalledCallDevice) {
  for (const bool capture : {true, false}) {
    SCOPED_TRACE(capture ? "capture side as the source" : "playback side as the render");
    auto device = IFullDuplexDevice::New();
    ASSERT_TRUE(device->Open("Mic", "Speaker", k8k16));
    std::shared_ptr<ISoundPlay> player;
    if (capture) {
      auto render = std::make_shared<RecordingRender>(k8k16);
      player = ISoundPlay::Play(std::dynamic_pointer_cast<ISource>(device), render, 1, 0);
      ASSERT_NE(player, nullptr);
      // A first chunk through; the player then waits in its next read.
      ASSERT_TRUE(Eventually([&] {
        vb->Advance(20);
        return !render->Chunks().empty();
      }));
    } else {
      player = ISoundPlay::Play(Tone16(10000), std::dynamic_pointer_cast<IRender>(device), 1, 0);
      ASSERT_NE(player, nullptr);
      // Its first chunk fills the device's 8 buffers and waits for a ninth.
      ASSERT_TRUE(Eventually([&] { return vb->Queued("Speaker") == 8; }));
    }
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      player->Stop();
      stopped = true;
    });
    EXPECT_TRUE(Eventually([&] { return stopped.load(); }));
    EXPECT_FALSE(player->IsPlaying());
    // Should it still wait, the clock lets it go so the test can end.
    while (!stopped.load())
      vb->Advance(20);
    stopper.join();
    device->Close();
  }
}

TEST_F(SoundPlayer, StopAllStopsEveryPlayer) {
  ISoundPlay::StopAll(); // none running
  auto a = BlockedOn("Speaker");
  auto b = BlockedOn("Headset");
  auto render = std::make_shared<RecordingRender>(k8k16);
  auto done = ISoundPlay::Play(Tone16(200), render, 1, 0);
  ASSERT_TRUE(Ends(done));
  ISoundPlay::StopAll();
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_FALSE(b->IsPlaying());
  EXPECT_FALSE(vb->IsOpen("Speaker"));
  EXPECT_FALSE(vb->IsOpen("Headset"));
}

TEST_F(SoundPlayer, DestroyingAPlayerStopsIt) {
  auto player = BlockedOn("Speaker");
  std::weak_ptr<ISoundPlay> watch = player;
  player.reset(); // the job still holds it
  ASSERT_FALSE(watch.expired());
  ISoundPlay::StopAll();
  EXPECT_TRUE(Eventually([&] { return watch.expired(); }));
}

TEST_F(SoundPlayer, JobIsNamedAfterThePooledThread) {
  PTrace::Capture trace(5);
  auto render = std::make_shared<RecordingRender>(k8k16);
  auto player = ISoundPlay::Play(Tone16(200), render, 1, 0);
  ASSERT_TRUE(Ends(player));
  EXPECT_TRUE(trace.Contains("Run job PPooledThread"));
}

TEST_F(SoundPlayer, ChunksHoldWholeSampleFrames) {
  // 200 ms at 8003 Hz is 1600.6 frames: the chunk holds 1600 of 4 bytes.
  const Format odd(8003, 16, 2);
  auto source = std::make_shared<MemorySource>(odd, std::vector<uint8_t>(20000, 0x55));
  auto render = std::make_shared<RecordingRender>(odd);
  auto player = ISoundPlay::Play(source, render, 1, 0);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(Ends(player));
  const auto chunks = render->Chunks();
  ASSERT_FALSE(chunks.empty());
  for (const auto& chunk : chunks)
    EXPECT_EQ(chunk.size(), 6400u);
}
