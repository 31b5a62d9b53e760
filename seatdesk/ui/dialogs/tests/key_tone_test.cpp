// Key tones: each key's pair 60 Hz lower for 200 ms, nothing for other
// characters; the player plays on the render device and Stop cuts it short.
// And the keypad's listener list: registration order, no doubles, gone
// listeners left out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dialogs/digit_listeners.h"
#include "dialogs/key_tone.h"
#include "pelta/io/sound_play.h"
#include "pelta/io/source.h"
#include "testsupport/eventually.h"
#include "tone_probe.h"
#include "wave/virtual_backend.h"

using testsupport::Eventually;

namespace {

// This is the byte count of one tone: mono 16-bit samples, two bytes each, at the sample rate for
// the tone's length. At 8000 Hz and 200 ms that is 8000 × 2 × 200 / 1000 = 3200.
constexpr uint32_t kToneBytes = keytone::kSampleRate * 2 * keytone::kDurationMs / 1000;

std::vector<uint8_t> ReadAll(pelta::io::ISource& source) {
  // The buffer has room for twice the tone, so a source that gives more than one tone's bytes
  // fails the size check.
  std::vector<uint8_t> bytes(2 * kToneBytes);
  pelta::Buffer window(bytes.data(), uint32_t(bytes.size()));
  EXPECT_TRUE(source.Read(window));
  // After Read, window.len is the room left unfilled, so subtracting it keeps only the bytes that
  // were read.
  bytes.resize(bytes.size() - window.len);
  return bytes;
}

} // namespace

TEST(KeyTone, EachKeyIsItsPairLoweredFor200Ms) {
  // Every dialable key is tested: the digits, '*' and '#'.
  for (wchar_t key : std::wstring(L"0123456789*#")) {
    auto tone = keytone::MakeKeyTone(key);
    ASSERT_NE(tone, nullptr) << char(key);
    EXPECT_EQ(tone->GetFormat(), pelta::Format(8000, 16, 1));
    const auto samples = toneprobe::Samples(ReadAll(*tone));
    EXPECT_EQ(samples.size() * 2, kToneBytes) << char(key);
    EXPECT_TRUE(toneprobe::IsLoweredPair(samples, key, 8000)) << char(key);
  }
}

TEST(KeyTone, OtherCharactersHaveNone) {
  // Backspace, NUL, other letters, the space and non-ASCII characters all give no tone.
  for (wchar_t c : {L'e', L'x', L' ', wchar_t(8), wchar_t(0), L'\u4e31', L'\u0131'})
    EXPECT_EQ(keytone::MakeKeyTone(c), nullptr) << int(c);
}

TEST(KeyTone, PlayerPlaysOnTheRenderDeviceAndStopCutsItShort) {
  const auto dir = std::filesystem::temp_directory_path() / ("ui_key_tone_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // With the manual clock nothing plays until Advance is called, so the queued buffers can be
  // counted first.
  auto vb = wave::VirtualBackend::New(wave::VirtualBackend::Clock::Manual);
  vb->AddDevice(wave::Direction::Playback, "Keys");
  wave::SetBackend(vb);
  pelta::io::ISoundPlay::SetRenderDevice("Keys");

  keytone::KeyTonePlayer player;
  player.Play(L'x');
  // A character with no tone leaves the player without a player object.
  EXPECT_EQ(player.Player(), nullptr);
  player.Play(L'5');
  ASSERT_NE(player.Player(), nullptr);
  // The tone and the silence that follows it wait at the device.
  ASSERT_TRUE(Eventually([&] { return vb->Queued("Keys") == 4; }));
  // Advancing by the tone's length plays exactly the tone, so the recording holds kToneBytes and
  // no silence.
  vb->Advance(keytone::kDurationMs);
  const auto played = toneprobe::Samples(vb->Recorded("Keys"));
  EXPECT_EQ(played.size() * 2, kToneBytes);
  EXPECT_TRUE(toneprobe::IsLoweredPair(played, L'5', 8000));
  // Stop cuts playback short: the player stops playing and the device is closed.
  player.Stop();
  EXPECT_FALSE(player.Player()->IsPlaying());
  EXPECT_FALSE(vb->IsOpen("Keys"));

  pelta::io::ISoundPlay::StopAll();
  wave::SetBackend(nullptr);
  std::filesystem::remove_all(dir);
}

// Add returns false for null and for a handler already listed. Live keeps registration order and
// leaves out handlers that have been deleted, which is why `second` is gone after its delete while
// `&third` is still refused as a double.
TEST(DigitListeners, InOrderOnceAndOnlyWhileTheyExist) {
  keypad::DigitListeners listeners;
  wxEvtHandler first, third;
  auto* second = new wxEvtHandler;
  EXPECT_TRUE(listeners.Add(&first));
  EXPECT_TRUE(listeners.Add(second));
  EXPECT_FALSE(listeners.Add(&first));
  EXPECT_FALSE(listeners.Add(nullptr));
  EXPECT_TRUE(listeners.Add(&third));
  EXPECT_EQ(listeners.Live(), (std::vector<wxEvtHandler*>{&first, second, &third}));
  delete second;
  EXPECT_EQ(listeners.Live(), (std::vector<wxEvtHandler*>{&first, &third}));
  EXPECT_FALSE(listeners.Add(&third));
}
