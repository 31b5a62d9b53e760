// The dial-out dialog on screen: typed digits (letters dropped, the caret
// kept, each key sounding its tone), the history offered and kept, the empty
// number refused, a USB handset's events, and ends from outside.
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include "common/window_events.h"
#include "config/config_run_time.h"
#include "config/config_voice.h"
#include "dialog_test_env.h"
#include "dialogs/dialog_template.h"
#include "dialogs/page_call_out_dial.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "tone_probe.h"
#include "uitest/window_shot.h"

namespace {

using List = std::vector<std::string>;
constexpr size_t kToneSamples = 1600; // 200 ms at 8 kHz

class CountingObserver : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable*) override { ++updates; }
  int updates = 0;
};

class DialOutTest : public dialogtest::DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    vb->AddDevice(wave::Direction::Playback, "Speakers");
    vb->AddDevice(wave::Direction::Playback, "Keypad");
    vb->AddDevice(wave::Direction::Capture, "Line In");
    vb->AddDevice(wave::Direction::Capture, "Handset Mic");
    pelta::io::ISoundPlay::SetRenderDevice("Keypad");
    frame = new wxFrame(nullptr, wxID_ANY, wxString(L"座席"), wxPoint(20, 20), wxSize(300, 200));
    frame->Show();
    ASSERT_TRUE(uitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
    dialog = new CPageCallOutDial;
    ASSERT_TRUE(dialog->Create(frame));
  }
  void TearDown() override {
    // Before its parent, which would take it along.
    delete dialog;
    frame->Destroy();
    uitest::Pump(20);
    DialogTest::TearDown();
  }

  List History() {
    List list;
    std::dynamic_pointer_cast<config::IConfigRunTime>(qel::env::g_config)->GetCallOutList(list);
    return list;
  }
  void SetHistory(const List& list) {
    std::dynamic_pointer_cast<config::IConfigRunTime>(qel::env::g_config)->SetCallOutList(list);
  }
  wxComboBox* Box() { return dialog->NumberBox(); }
  bool Shows(const wxString& text) {
    const bool reached = uitest::PumpUntil([&] { return Box()->GetValue() == text; }, 5000);
    uitest::Pump(30);
    return reached && Box()->GetValue() == text;
  }
  bool Type(const wxString& keys, const wxString& expected) {
    wxUIActionSimulator sim;
    sim.Text(keys.utf8_str());
    return Shows(expected);
  }
  void Handset(int kind, long code = 0) { ui::PostWindowEvent(dialog, ui::wxEVT_USBPHONE_EVENT, kind, code); }
  bool HandsetKey(int code, const wxString& expected) {
    Handset(ui::kUsbPhoneKey, code);
    return Shows(expected);
  }
  long Caret() {
    long from = 0, to = 0;
    Box()->GetSelection(&from, &to);
    return to;
  }

  wxFrame* frame = nullptr;
  CPageCallOutDial* dialog = nullptr;
};

} // namespace

TEST_F(DialOutTest, TypedDigitsSoundAndOkKeepsTheHistory) {
  SetHistory({"3", "2", "1"});
  const int result = RunModal(*dialog, [&] {
    // The history is offered, the newest selected and its text selected.
    ASSERT_EQ(Box()->GetCount(), 3u);
    EXPECT_EQ(Box()->GetSelection(), 0);
    EXPECT_EQ(Box()->GetValue(), "3");
    ASSERT_TRUE(uitest::PumpUntil([&] { return Box()->HasFocus(); }));
    long from = -1, to = -1;
    Box()->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 1);

    // A typed digit replaces the selection and sounds its tone.
    ASSERT_TRUE(Type("7", "7"));
    ASSERT_TRUE(uitest::PumpUntil([&] {
      auto player = dialog->TonePlayer().Player();
      return player && !player->IsPlaying();
    }));
    auto played = toneprobe::Samples(vb->Recorded("Keypad"));
    EXPECT_GT(toneprobe::Audible(played), 1500u);
    played.resize(std::min<size_t>(played.size(), kToneSamples));
    EXPECT_TRUE(toneprobe::IsLoweredPair(played, L'7', 8000));

    // Letters disappear; the caret stays where it was among the digits.
    ASSERT_TRUE(Type("12a3", "7123"));
    EXPECT_EQ(Caret(), 4);
    Box()->SetInsertionPoint(1);
    ASSERT_TRUE(Type("x", "7123"));
    EXPECT_EQ(Caret(), 1);
    ASSERT_TRUE(Type("5", "75123"));
    EXPECT_EQ(Caret(), 2);
    EXPECT_FALSE(uitest::SaveShot(dialog, "call_out_dial").empty());

    wxUIActionSimulator sim;
    sim.Char(WXK_RETURN);
    uitest::PumpUntil([&] { return !dialog->IsModal(); });
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(dialog->GetNumber(), "75123");
  EXPECT_EQ(History(), (List{"75123", "3", "2", "1"}));

  // Shown again, it starts over from the stored history; a listed number
  // moves to the front.
  const int again = RunModal(*dialog, [&] {
    EXPECT_EQ(Box()->GetCount(), 4u);
    EXPECT_EQ(Box()->GetValue(), "75123");
    Box()->SetSelection(2);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    dialog->ProcessWindowEvent(ok);
  });
  EXPECT_EQ(again, wxID_OK);
  EXPECT_EQ(dialog->GetNumber(), "2");
  EXPECT_EQ(History(), (List{"2", "75123", "3", "1"}));
}

TEST_F(DialOutTest, EmptyNumberHandsetAndEndsFromOutside) {
  SetHistory({"5", "4", "3", "2", "1"});
  auto observer = std::make_shared<CountingObserver>();
  auto observable = std::dynamic_pointer_cast<corvane::IObservable>(qel::env::g_config);
  observable->Attach(observer);
  auto voice = std::dynamic_pointer_cast<config::IConfigVoice>(qel::env::g_config);
  voice->SetInputDevice("Line In");
  voice->SetOutputDevice("Speakers");
  SetPreferred("Handset Mic", "Keypad");

  const int result = RunModal(*dialog, [&] {
    // Previous with the first entry selected does nothing; next and
    // previous step through the history.
    ASSERT_TRUE(HandsetKey(53, "5"));
    EXPECT_EQ(Box()->GetSelection(), 0);
    ASSERT_TRUE(HandsetKey(54, "4"));
    ASSERT_TRUE(HandsetKey(54, "3"));
    ASSERT_TRUE(HandsetKey(53, "4"));
    EXPECT_EQ(Box()->GetSelection(), 1);

    // Digits replace the selected text; "*" and "#" are dropped like typed
    // ones; backspace and the caret keys edit in place.
    ASSERT_TRUE(HandsetKey(128 + 8, "8"));
    ASSERT_TRUE(HandsetKey(128 + 6, "86"));
    ASSERT_TRUE(HandsetKey(138, "86"));
    ASSERT_TRUE(HandsetKey(139, "86"));
    EXPECT_EQ(Caret(), 2);
    Handset(ui::kUsbPhoneKey, 55);
    ASSERT_TRUE(uitest::PumpUntil([&] { return Caret() == 1; }));
    ASSERT_TRUE(HandsetKey(128, "806"));
    Handset(ui::kUsbPhoneKey, 56);
    ASSERT_TRUE(uitest::PumpUntil([&] { return Caret() == 3; }));
    ASSERT_TRUE(HandsetKey(51, "80"));
    // Nothing goes in while the number cannot be edited.
    Box()->Disable();
    Handset(ui::kUsbPhoneKey, 129);
    Handset(ui::kUsbPhoneKey, 51);
    uitest::Pump(100);
    EXPECT_EQ(Box()->GetValue(), "80");
    Box()->Enable();

    // Handset plugged in or out: the configured devices become the
    // preferred ones, and the configuration's observers hear of it.
    Handset(ui::kUsbPhoneOpened);
    ASSERT_TRUE(uitest::PumpUntil([&] { return observer->updates == 1; }));
    EXPECT_EQ(voice->GetInputDevice(), "Handset Mic");
    EXPECT_EQ(voice->GetOutputDevice(), "Keypad");
    voice->SetInputDevice("Line In");
    Handset(ui::kUsbPhoneClosed);
    ASSERT_TRUE(uitest::PumpUntil([&] { return observer->updates == 2; }));
    EXPECT_EQ(voice->GetInputDevice(), "Handset Mic");

    // An empty number is refused with a notice; the dialog stays open.
    Box()->ChangeValue(wxString());
    Handset(ui::kUsbPhoneKey, 48);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !notices.empty(); }));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, wxString(L"电话号码不能为空，请填写"));
    EXPECT_EQ(notices[0].caption, wxString(L"提示"));
    EXPECT_TRUE(dialog->IsModal());

    // The dial key is OK: a sixth number pushes the oldest out.
    ASSERT_TRUE(HandsetKey(128 + 9, "9"));
    Handset(ui::kUsbPhoneKey, 48);
    uitest::PumpUntil([&] { return !dialog->IsModal(); });
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(dialog->GetNumber(), "9");
  EXPECT_EQ(History(), (List{"9", "5", "4", "3", "2"}));
  EXPECT_EQ(observer->updates, 2);

  // The hang-up key cancels; so does the call bar ending it from outside,
  // and ending it again once it is closed changes nothing.
  EXPECT_EQ(RunModal(*dialog, [&] {
              Handset(ui::kUsbPhoneKey, 49);
              uitest::PumpUntil([&] { return !dialog->IsModal(); });
            }),
            wxID_CANCEL);
  EXPECT_EQ(RunModal(*dialog, [&] { dialogs::EndDialog(*dialog, wxID_CANCEL); }), wxID_CANCEL);
  dialogs::EndDialog(*dialog, wxID_CANCEL);
  EXPECT_FALSE(dialog->IsShown());
  // Closed, it takes no handset keys.
  Handset(ui::kUsbPhoneKey, 128 + 1);
  Handset(ui::kUsbPhoneKey, 48);
  Handset(ui::kUsbPhoneOpened);
  uitest::Pump(100);
  EXPECT_EQ(History(), (List{"9", "5", "4", "3", "2"}));
  EXPECT_EQ(observer->updates, 2);
}
