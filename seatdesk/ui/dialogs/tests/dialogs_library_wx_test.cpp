// The dialogs as the program runs them: on libpelta.so's exports, ALSA and
// the program's message windows handed to the library. A keypad key's tone
// reaches a file-backed playback PCM; the settings dialog's slider follows
// the test mixer of the preferred capture device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <wx/frame.h>
#include <wx/slider.h>

#include "config/config.h"
#include "dialogs/page_config_voice.h"
#include "dialogs/page_dial.h"
#include "env/env.h"
#include "mixer_test/applet.h"
#include "mixer_test/test_asoundrc.h"
#include "msgwin/wx_loop.h"
#include "msgwin_hooks.h"
#include "pelta/io/sound_play.h"
#include "pelta/util/window_hooks.h"
#include "run_modal.h"
#include "runtime/settings.h"
#include "tone_probe.h"
#include "uitest/ui_wait.h"

namespace fs = std::filesystem;

namespace {

// This counts samples, not bytes: 8000 samples a second for 0.2 s is 1600, which splits the
// recording into the tone and what follows it.
constexpr size_t kToneSamples = 1600; // 200 ms at 8 kHz
// The PCM's name appears both in the ALSA configuration line and as the render device, so the two
// must stay the same.
const char* const kTonePcm = "keytones";

// A playback PCM that writes what it plays, raw, into `file`.
void AddRecordingPcm(const fs::path& dir, const fs::path& file) {
  // The line is appended to the asoundrc that InstallTestAsoundrc wrote, so the test mixer's
  // devices are still defined. ALSA's file plugin passes the audio on to the null PCM and writes a
  // copy into `file`. With `format raw` the file has no header, only samples.
  std::ofstream conf(dir / "asoundrc", std::ios::app);
  conf << "pcm." << kTonePcm << " { type file slave.pcm null file \"" << file.string()
       << "\" format raw hint { show on description \"" << kTonePcm << "\" } }\n";
}

std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The file is read in binary so that no byte is changed on the way in.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(DialogsOnTheLibrary, KeyToneAndMixerThroughLibpelta) {
  const fs::path dir = mixer_test::TestAsoundrcDir("ui_dialogs_library");
  mixer_test::InstallTestAsoundrc(dir);
  const fs::path tones = dir / "tones.raw";
  AddRecordingPcm(dir, tones);
  // This is set before Settings is used, so the preferred devices below are written into the test
  // folder.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  rt::Settings mapper("Sound Mapper");
  // Both preferred devices are the test mixer's full device, and the settings dialog's capture
  // slider follows this one.
  mapper.Set("Record", mixer_test::kFull);
  mapper.Set("Playback", mixer_test::kFull);
  ASSERT_TRUE(pelta::util::SetWindowHooks(&pelta_msgwin::MsgwinWindowHooks()));
  auto loop = std::make_unique<msgwin::WxLoopBackend>();
  qel::env::g_config = config::IConfig::New();
  // Key tones go to the recording PCM, so what was played can be read back from the file.
  pelta::io::ISoundPlay::SetRenderDevice(kTonePcm);

  auto* frame = new wxFrame(nullptr, wxID_ANY, wxString(L"座席"), wxPoint(20, 20), wxSize(300, 200));
  frame->Show();
  // The dialogs below are created on a frame that is already on screen.
  ASSERT_TRUE(uitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
  {
    CPageDial keypad;
    ASSERT_TRUE(keypad.Create(frame));
    keypad.OnKey(L'#');
    auto player = keypad.TonePlayer().Player();
    ASSERT_NE(player, nullptr);
    // The test waits for the player to finish before reading, so the file holds the whole tone.
    ASSERT_TRUE(uitest::PumpUntil([&] { return !player->IsPlaying(); }));
    auto played = toneprobe::Samples(ReadBytes(tones));
    ASSERT_GE(played.size(), kToneSamples);
    // Samples after the first 1600 must be inaudible, because only silence follows the tone. The
    // vector is then cut to the tone alone, and the tone is checked as the lowered pair for '#'.
    EXPECT_EQ(toneprobe::Audible(std::vector<int16_t>(played.begin() + kToneSamples, played.end())), 0u);
    played.resize(kToneSamples);
    EXPECT_TRUE(toneprobe::IsLoweredPair(played, L'#', 8000));
  }

  mixer_test::Applet system(mixer_test::kFull);
  // The value 32768 on the 0–65535 scale shows as 50 on the 0–100 slider, as the first step below
  // checks.
  ASSERT_TRUE(system.Set("Capture Volume", 32768));
  auto* settings = new CPageConfigVoice;
  ASSERT_TRUE(settings->Create(frame));
  auto* slider = dynamic_cast<wxSlider*>(settings->FindWindow(CPageConfigVoice::kCaptureVolumeId));
  ASSERT_NE(slider, nullptr);
  // These steps run while the dialog is modal. The slider must reach 0 from a mixer change made
  // through another handle, with no action on the dialog itself.
  const int result = dialogtest::RunModal(*settings, [&] {
    EXPECT_EQ(slider->GetValue(), 50);
    ASSERT_TRUE(system.Set("Capture Volume", 0));
    EXPECT_TRUE(uitest::PumpUntil([&] { return slider->GetValue() == 0; }));
    settings->EndModal(wxID_CANCEL);
  });
  EXPECT_EQ(result, wxID_CANCEL);

  // The dialog is deleted before the frame is destroyed, because destroying the frame would take
  // its child windows along.
  delete settings;
  frame->Destroy();
  // Teardown undoes setup in reverse order: pending events are handled, sounds are stopped, the
  // configuration and loop are released, the hooks are removed, and then the folder is deleted.
  uitest::Pump(20);
  pelta::io::ISoundPlay::StopAll();
  qel::env::g_config.reset();
  loop.reset();
  pelta::util::SetWindowHooks(nullptr);
  fs::remove_all(dir);
}
