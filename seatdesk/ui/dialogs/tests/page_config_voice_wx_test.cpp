// The audio settings dialog on the virtual wave devices and the test mixer:
// device lists and the configured names, the switches stored by OK only, the
// sliders on the preferred devices following the mixer both ways (another
// program's changes through a mixer handle of its own), notices for other
// handles ignored, a device without a mixer, and one open volume object per
// direction however often it is shown.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/slider.h>
#include <wx/uiaction.h>

#include "config/config_voice.h"
#include "dialog_test_env.h"
#include "dialogs/page_config_voice.h"
#include "mixer_test/applet.h"
#include "msgwin/message_window.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "pelta/io/volume_ctrl.h"
#include "uitest/window_shot.h"

namespace {

constexpr long kFullScale = 65535;
const char* const kCaptureVolume = "Capture Volume";
const char* const kPlaybackVolume = "Master Playback Volume";
const char* const kNoMixer = "headset";

class CountingObserver : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable*) override { ++updates; }
  int updates = 0;
};

class SettingsTest : public dialogtest::DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    for (auto direction : {wave::Direction::Capture, wave::Direction::Playback})
      for (const char* name : {mixer_test::kFull, mixer_test::kPlain, kNoMixer})
        vb->AddDevice(direction, name);
    SetPreferred(mixer_test::kFull, mixer_test::kFull);
    // Every volume object the dialog makes, to count those left open.
    CPageConfigVoice::SetVolumeCtrlFactory([this] {
      auto volume = pelta::io::IVolumeCtrl::New();
      made.push_back(volume);
      return volume;
    });
    voice = std::dynamic_pointer_cast<config::IConfigVoice>(qel::env::g_config);
    frame = new wxFrame(nullptr, wxID_ANY, wxString(L"座席"), wxPoint(20, 20), wxSize(300, 200));
    frame->Show();
    ASSERT_TRUE(uitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
    dialog = new CPageConfigVoice;
    ASSERT_TRUE(dialog->Create(frame));
  }
  void TearDown() override {
    delete dialog;
    frame->Destroy();
    CPageConfigVoice::SetVolumeCtrlFactory({});
    uitest::Pump(20);
    DialogTest::TearDown();
  }

  template <typename T>
  T* Control(int id) {
    return dynamic_cast<T*>(dialog->FindWindow(id));
  }
  wxSlider* CaptureSlider() { return Control<wxSlider>(CPageConfigVoice::kCaptureVolumeId); }
  wxSlider* PlaybackSlider() { return Control<wxSlider>(CPageConfigVoice::kPlaybackVolumeId); }
  int OpenVolumes() {
    int open = 0;
    for (const auto& weak : made)
      if (auto volume = weak.lock(); volume && volume->IsOpen())
        ++open;
    return open;
  }
  void Press(int id) {
    wxCommandEvent button(wxEVT_BUTTON, id);
    dialog->ProcessWindowEvent(button);
  }
  void Key(wxWindow* w, int key) {
    w->SetFocus();
    uitest::PumpUntil([&] { return w->HasFocus(); });
    wxUIActionSimulator sim;
    sim.Char(key);
  }

  std::shared_ptr<config::IConfigVoice> voice;
  std::vector<std::weak_ptr<pelta::io::IVolumeCtrl>> made;
  wxFrame* frame = nullptr;
  CPageConfigVoice* dialog = nullptr;
};

} // namespace

TEST_F(SettingsTest, DevicesAndSwitchesAreStoredByOkOnly) {
  voice->SetInputDevice("Gone Mic");
  voice->SetOutputDevice("MIXERTEST_P");
  voice->SetUseAEC(1);
  voice->SetUseDenoise(0);
  voice->SetUseAGC(1);
  auto observer = std::make_shared<CountingObserver>();
  std::dynamic_pointer_cast<corvane::IObservable>(qel::env::g_config)->Attach(observer);

  const int cancelled = RunModal(*dialog, [&] {
    auto* capture = Control<wxChoice>(CPageConfigVoice::kCaptureDeviceId);
    auto* playback = Control<wxChoice>(CPageConfigVoice::kPlaybackDeviceId);
    ASSERT_EQ(capture->GetCount(), 3u);
    ASSERT_EQ(playback->GetCount(), 3u);
    // A device no longer listed gives way to the first, stored at once; a
    // name that begins a listed one (in any case) selects it and stays.
    EXPECT_EQ(capture->GetSelection(), 0);
    EXPECT_EQ(voice->GetInputDevice(), mixer_test::kFull);
    EXPECT_EQ(playback->GetStringSelection(), mixer_test::kPlain);
    EXPECT_EQ(voice->GetOutputDevice(), "MIXERTEST_P");
    EXPECT_TRUE(Control<wxCheckBox>(CPageConfigVoice::kEchoCancelId)->GetValue());
    EXPECT_FALSE(Control<wxCheckBox>(CPageConfigVoice::kNoiseReductionId)->GetValue());
    EXPECT_FALSE(Control<wxCheckBox>(CPageConfigVoice::kAutoGainId)->IsShown());
    EXPECT_EQ(dialog->GetClientSize(), wxSize(335, 254));
    EXPECT_FALSE(uitest::SaveShot(dialog, "config_voice").empty());
    Press(wxID_CANCEL);
  });
  EXPECT_EQ(cancelled, wxID_CANCEL);
  EXPECT_EQ(voice->GetInputDevice(), mixer_test::kFull);
  EXPECT_EQ(voice->GetOutputDevice(), "MIXERTEST_P");
  EXPECT_EQ(observer->updates, 0);

  const int accepted = RunModal(*dialog, [&] {
    Control<wxChoice>(CPageConfigVoice::kPlaybackDeviceId)->SetSelection(2);
    Control<wxCheckBox>(CPageConfigVoice::kEchoCancelId)->SetValue(false);
    Control<wxCheckBox>(CPageConfigVoice::kNoiseReductionId)->SetValue(true);
    Press(wxID_OK);
  });
  EXPECT_EQ(accepted, wxID_OK);
  EXPECT_EQ(voice->GetInputDevice(), mixer_test::kFull);
  EXPECT_EQ(voice->GetOutputDevice(), kNoMixer);
  EXPECT_EQ(voice->GetUseAEC(), 0);
  EXPECT_EQ(voice->GetUseDenoise(), 1);
  EXPECT_EQ(voice->GetUseAGC(), 1);
  EXPECT_EQ(observer->updates, 1);
  // Each showing replaced both volume objects; the last two stay open.
  EXPECT_EQ(made.size(), 4u);
  EXPECT_EQ(OpenVolumes(), 2);
  EXPECT_TRUE(dialog->CaptureVolume()->IsOpen());
  EXPECT_TRUE(dialog->PlaybackVolume()->IsOpen());
}

TEST_F(SettingsTest, SlidersFollowTheMixerOfThePreferredDevices) {
  voice->SetOutputDevice(mixer_test::kPlain);
  mixer_test::Applet system(mixer_test::kFull); // the system's own volume control
  mixer_test::Applet other(mixer_test::kPlain);
  ASSERT_TRUE(system.Set(kCaptureVolume, 32768));
  ASSERT_TRUE(system.Set(kPlaybackVolume, 16384));
  ASSERT_TRUE(other.Set(kPlaybackVolume, 32768));

  const int result = RunModal(*dialog, [&] {
    EXPECT_EQ(CaptureSlider()->GetMax(), 100);
    EXPECT_EQ(CaptureSlider()->GetValue(), 50);
    EXPECT_EQ(PlaybackSlider()->GetValue(), 25);

    // Changed elsewhere, the sliders follow.
    ASSERT_TRUE(system.Set(kCaptureVolume, kFullScale));
    EXPECT_TRUE(uitest::PumpUntil([&] { return CaptureSlider()->GetValue() == 100; }));
    ASSERT_TRUE(system.Set(kPlaybackVolume, 0));
    EXPECT_TRUE(uitest::PumpUntil([&] { return PlaybackSlider()->GetValue() == 0; }));

    // Moved by the agent, the playback slider sets the preferred device's
    // volume, not that of the device the list shows.
    Key(PlaybackSlider(), WXK_END);
    EXPECT_TRUE(uitest::PumpUntil([&] { return system.Get(kPlaybackVolume) == kFullScale; }));
    EXPECT_EQ(PlaybackSlider()->GetValue(), 100);
    EXPECT_EQ(other.Get(kPlaybackVolume), 32768);
    Key(CaptureSlider(), WXK_HOME);
    EXPECT_TRUE(uitest::PumpUntil([&] { return system.Get(kCaptureVolume) == 0; }));

    // A notice for another mixer handle changes nothing; one for the
    // capture object's handle brings its slider back to the mixer.
    const auto handle = dialog->CaptureVolume()->GetHandle();
    CaptureSlider()->SetValue(7);
    ASSERT_TRUE(msgwin::Post(dialog->NotifyWindow(), pelta::io::IVolumeCtrl::kControlChange, handle + 1000, 0));
    ASSERT_TRUE(msgwin::Post(dialog->NotifyWindow(), pelta::io::IVolumeCtrl::kControlChange, 0, 0));
    uitest::Pump(100);
    EXPECT_EQ(CaptureSlider()->GetValue(), 7);
    ASSERT_TRUE(msgwin::Post(dialog->NotifyWindow(), pelta::io::IVolumeCtrl::kControlChange, handle, 0));
    EXPECT_TRUE(uitest::PumpUntil([&] { return CaptureSlider()->GetValue() == 0; }));
    Press(wxID_CANCEL);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  // Cancel undoes nothing the sliders did.
  EXPECT_EQ(system.Get(kPlaybackVolume), kFullScale);

  // Preferred devices without a mixer: both sliders show 0, moving them
  // reaches no device and tells the agent nothing.
  SetPreferred(kNoMixer, kNoMixer);
  const int again = RunModal(*dialog, [&] {
    EXPECT_EQ(CaptureSlider()->GetValue(), 0);
    EXPECT_EQ(PlaybackSlider()->GetValue(), 0);
    EXPECT_FALSE(dialog->CaptureVolume()->IsOpen());
    EXPECT_FALSE(dialog->PlaybackVolume()->IsOpen());
    Key(PlaybackSlider(), WXK_END);
    EXPECT_TRUE(uitest::PumpUntil([&] { return PlaybackSlider()->GetValue() == 100; }));
    Press(wxID_CANCEL);
  });
  EXPECT_EQ(again, wxID_CANCEL);
  EXPECT_EQ(system.Get(kPlaybackVolume), kFullScale);
  EXPECT_EQ(OpenVolumes(), 0);
  EXPECT_TRUE(notices.empty());

  // Gone with a notice on its way to it: nothing is touched.
  const auto window = dialog->NotifyWindow();
  ASSERT_TRUE(msgwin::Post(window, pelta::io::IVolumeCtrl::kControlChange, 1, 0));
  delete dialog;
  dialog = nullptr;
  uitest::Pump(50);
  EXPECT_FALSE(msgwin::Post(window, pelta::io::IVolumeCtrl::kControlChange, 1, 0));
}
