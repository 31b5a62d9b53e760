// The keypad on screen: where its keys and close button sit, clicks reaching
// each live listener once, the tone each key plays on the virtual playback
// device (a second key cuts the first short), and closing hides it.
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "common/window_events.h"
#include "controls/as_button.h"
#include "dialog_test_env.h"
#include "dialogs/page_dial.h"
#include "tone_probe.h"
#include "uitest/window_shot.h"

namespace {

constexpr uint32_t kToneMs = 200;
constexpr uint32_t kToneSamples = 8 * kToneMs;

// A window that keeps the keys it is told.
class Listener : public wxPanel {
public:
  explicit Listener(wxWindow* parent) : wxPanel(parent) {
    Bind(ui::wxEVT_DIALPAD_DIGIT, [this](wxCommandEvent& e) { keys += wchar_t(e.GetExtraLong()); });
  }
  std::wstring keys;
};

class KeypadTest : public dialogtest::DialogTest {
protected:
  KeypadTest() : DialogTest(wave::VirtualBackend::Clock::Manual) {}
  void SetUp() override {
    DialogTest::SetUp();
    vb->AddDevice(wave::Direction::Playback, "Keypad");
    pelta::io::ISoundPlay::SetRenderDevice("Keypad");
    frame = new wxFrame(nullptr, wxID_ANY, wxString(L"呼叫条"), wxPoint(20, 20), wxSize(400, 300));
    frame->Show();
    ASSERT_TRUE(uitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
  }
  void TearDown() override {
    pelta::io::ISoundPlay::StopAll();
    frame->Destroy();
    uitest::Pump(20);
    DialogTest::TearDown();
  }
  void Click(wxWindow* w) {
    wxUIActionSimulator sim;
    sim.MouseMove(w->ClientToScreen(wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)));
    uitest::Pump(10);
    sim.MouseClick();
  }

  wxFrame* frame = nullptr;
};

} // namespace

TEST_F(KeypadTest, KeysReachListenersPlayTheirToneAndCloseHides) {
  CPageDial keypad;
  ASSERT_TRUE(keypad.Create(frame));
  auto* a = new Listener(frame);
  auto* b = new Listener(frame);
  auto* gone = new Listener(frame);
  EXPECT_TRUE(keypad.AddListener(a));
  EXPECT_FALSE(keypad.AddListener(a));
  EXPECT_TRUE(keypad.AddListener(gone));
  EXPECT_TRUE(keypad.AddListener(b));
  gone->Destroy();
  keypad.Move(60, 80);
  keypad.Show();
  ASSERT_TRUE(uitest::PumpUntil([&] { return keypad.IsShownOnScreen(); }));

  // Keys 36 x 23 from (11, 27), 8 apart across and 7 down; the close button
  // 12 x 12, 6 from the right edge, centred on y = 9.
  const wxSize client = keypad.GetClientSize();
  EXPECT_EQ(client, wxSize(213, 159));
  for (size_t i = 0; i < CPageDial::kKeys.size(); ++i) {
    auto* key = keypad.FindWindow(CPageDial::kKeys[i].id);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetRect(), wxRect(11 + int(i % 3) * 44, 27 + int(i / 3) * 30, 36, 23)) << i;
    EXPECT_EQ(key->GetLabel(), wxString(CPageDial::kKeys[i].character));
  }
  auto* close = dynamic_cast<CASButton*>(keypad.FindWindow(wxID_CANCEL));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->GetRect(), wxRect(client.x - 18, 3, 12, 12));
  EXPECT_TRUE(close->HasFrame(CASButton::kFrameNormal));
  EXPECT_FALSE(uitest::SaveShot(&keypad, "keypad").empty());

  // The first key's tone waits at the device; the second key stops it, so
  // the device plays the two tones back to back with none of the first
  // one's trailing silence between them.
  const auto key = [&](int i) { return keypad.FindWindow(CPageDial::kKeys[i].id); };
  Click(key(4));
  ASSERT_TRUE(uitest::PumpUntil([&] { return vb->Queued("Keypad") == 4; }));
  vb->Advance(kToneMs);
  auto first = keypad.TonePlayer().Player();
  Click(key(8));
  ASSERT_TRUE(uitest::PumpUntil([&] { return a->keys.size() == 2 && b->keys.size() == 2; }));
  EXPECT_FALSE(first->IsPlaying());
  ASSERT_TRUE(uitest::PumpUntil([&] { return vb->Queued("Keypad") == 4; }));
  vb->Advance(kToneMs);
  const auto played = toneprobe::Samples(vb->Recorded("Keypad"));
  ASSERT_EQ(played.size(), 2 * kToneSamples);
  const std::vector<int16_t> five(played.begin(), played.begin() + kToneSamples);
  const std::vector<int16_t> nine(played.begin() + kToneSamples, played.end());
  EXPECT_TRUE(toneprobe::IsLoweredPair(five, L'5', 8000));
  EXPECT_TRUE(toneprobe::IsLoweredPair(nine, L'9', 8000));
  EXPECT_GT(toneprobe::Audible(five), kToneSamples * 9 / 10);

  // Every key, each to each live listener once.
  for (size_t i = 0; i < CPageDial::kKeys.size(); ++i) {
    Click(key(int(i)));
    ASSERT_TRUE(uitest::PumpUntil([&] { return b->keys.size() == 3 + i; })) << i;
  }
  uitest::Pump(50);
  EXPECT_EQ(a->keys, L"59123456789*0#");
  EXPECT_EQ(b->keys, a->keys);

  Click(close);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !keypad.IsShown(); }));
  keypad.Show();
  EXPECT_TRUE(uitest::PumpUntil([&] { return keypad.IsShownOnScreen(); }));
  keypad.Hide();
}
