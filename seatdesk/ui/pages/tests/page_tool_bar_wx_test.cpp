// The call bar on screen, logged in at the loopback call centre: idle, a call
// offered, answered by a click, held, resumed and ended by the far party;
// captions and enabled states in each, the clock and the end text run by the
// bar's own timers, the keypad's and the handset's keys down the line, the
// dial-out and transfer dialogs, and a lost session ending them. One picture
// per state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>

#include "agent_desk.h"
#include "common/window_events.h"
#include "config/config_user.h"
#include "msgwin/wx_loop.h"
#include "pages/page_tool_bar.h"
#include "phone/phone.h"
#include "phone/voice_channel.h"
#include "protocol/ymp_enums.h"
#include "uitest/control_events.h"
#include "uitest/foreign_windows.h"
#include "uitest/ui_wait.h"
#include "uitest/window_shot.h"

namespace {

namespace env = qel::env;
using namespace desktest;

constexpr const char* kCaller = "13800138000";
constexpr const char* kDialled = "13900139000";
constexpr int kFrameWidth = 760;
constexpr int kFrameHeight = 120;
// Past the end text's 3 s, with room on a loaded machine.
constexpr int kEndTextLimitMs = 20000;

wxString Text(const std::string& utf8) { return wxString::FromUTF8(utf8); }

// Tones heard nowhere; the bar's choice of them is the logic's own test.
class SilentTones : public ui::CallTonePlayer {
public:
  explicit SilentTones(std::vector<unsigned>& played) : m_played(played) {}
  void Stop() override {}
  bool Play(ui::CallTone tone) override {
    m_played.push_back(tone);
    return true;
  }
  void SetDevice(const std::string&) override {}

private:
  std::vector<unsigned>& m_played;
};

// Logged in busy: the far party offers a call only once the agent goes idle.
class CallBarWindowTest : public AgentDesk {
protected:
  void SetUp() override {
    AgentDesk::SetUp();
    if (HasFatalFailure())
      return;
    std::dynamic_pointer_cast<config::IConfigUser>(env::g_config)->SetLoginState(e_subState_busy);
    LogIn();
    if (HasFatalFailure())
      return;
    loop = std::make_unique<msgwin::WxLoopBackend>();
    frame = new wxFrame(nullptr, wxID_ANY, wxString(L"座席"), wxPoint(10, 10), wxSize(kFrameWidth, kFrameHeight));
    // A panel between them: a frame stretches its only child.
    auto* view = new wxPanel(frame);
    bar = new CPageToolBar(std::make_unique<SilentTones>(tones));
    ASSERT_TRUE(bar->Create(view));
    frame->Show();
    ASSERT_TRUE(uitest::PumpUntil([&] { return bar->IsShownOnScreen(); }));
    // The home page has loaded: the busy toggle comes alive.
    env::g_currentUser->SetReadyStage(qel::user::IUser::e_homePageLoaded);
    Observable(env::g_currentUser).Notify();
    ASSERT_TRUE(uitest::PumpUntil([&] { return Busy()->IsEnabled(); }));
  }
  void TearDown() override {
    if (frame)
      frame->Destroy();
    uitest::Pump(50);
    loop.reset();
    AgentDesk::TearDown();
  }

  template <class T> T* Control(int id) const {
    auto* control = dynamic_cast<T*>(bar->FindWindow(id));
    EXPECT_TRUE(control) << id;
    return control;
  }
  wxButton* CallButton() const { return Control<wxButton>(CPageToolBar::kCallId); }
  wxButton* Hold() const { return Control<wxButton>(CPageToolBar::kHoldId); }
  wxButton* Transfer() const { return Control<wxButton>(CPageToolBar::kTransferId); }
  wxToggleButton* Busy() const { return Control<wxToggleButton>(CPageToolBar::kBusyId); }
  wxString Status() const { return Control<wxStaticText>(CPageToolBar::kStatusId)->GetLabel(); }
  // The status is shown whole, not cut short with an ellipsis.
  bool StatusFits() const {
    auto* status = Control<wxStaticText>(CPageToolBar::kStatusId);
    return status->GetTextExtent(status->GetLabel()).x <= status->GetClientSize().x;
  }
  wxString Clock() const { return Control<wxTextCtrl>(CPageToolBar::kClockId)->GetValue(); }

  // The main button's caption and state, hold and transfer together.
  void ExpectButtons(const char* call, bool callEnabled, bool holdAndTransfer) const {
    EXPECT_EQ(CallButton()->GetLabel(), Text(call));
    EXPECT_EQ(CallButton()->IsEnabled(), callEnabled);
    EXPECT_EQ(Hold()->IsEnabled(), holdAndTransfer);
    EXPECT_EQ(Transfer()->IsEnabled(), holdAndTransfer);
  }

  void SetBusy(bool busy) { uitest::SetToggle(*bar, CPageToolBar::kBusyId, busy); }
  void Press(int id) { uitest::PressButton(*bar, id); }

  std::unique_ptr<msgwin::WxLoopBackend> loop;
  wxFrame* frame = nullptr;
  CPageToolBar* bar = nullptr;
  std::vector<unsigned> tones;
};

} // namespace

TEST_F(CallBarWindowTest, OfferedAnsweredByAClickHeldResumedAndEnded) {
  // No call, the agent busy as configured.
  ExpectButtons(ui::kCaptionDialOut, true, false);
  EXPECT_EQ(Busy()->GetLabel(), Text(ui::kCaptionIdle));
  EXPECT_TRUE(Busy()->GetValue());
  EXPECT_EQ(Status(), wxString());
  EXPECT_EQ(Clock(), Text(ui::kClockZero));
  EXPECT_FALSE(bar->FindWindow(CPageToolBar::kUnusedIdleId)->IsShown());
  EXPECT_NE(uitest::SaveShot(bar, "call_bar_idle"), "");

  // Offered: the far party calls once the agent is idle.
  SetBusy(false);
  EXPECT_EQ(Busy()->GetLabel(), Text(ui::kCaptionBusy));
  ASSERT_TRUE(uitest::PumpUntil([&] { return CallButton()->GetLabel() == Text(ui::kCaptionAnswer); }));
  auto phone = env::g_phoneContainer->GetCurrentPhone();
  ASSERT_TRUE(phone);
  ExpectButtons(ui::kCaptionAnswer, true, false);
  EXPECT_EQ(Status(), Text(std::string(kCaller) + "已被转入，等待接听中..."));
  EXPECT_TRUE(StatusFits());
  EXPECT_EQ(tones, std::vector<unsigned>{ui::e_toneOffered});
  EXPECT_NE(uitest::SaveShot(bar, "call_bar_offered"), "");

  // Answered by a click on the main button.
  auto& voice = dynamic_cast<phone::IVoiceChannel&>(*phone);
  ASSERT_TRUE(uitest::PumpUntil([&] { return centre->Bridge().GetReadyPairs() >= 1 && voice.IsRunning() == 1; }));
  wxUIActionSimulator mouse;
  const wxRect button = CallButton()->GetScreenRect();
  mouse.MouseMove(button.GetLeft() + button.GetWidth() / 2, button.GetTop() + button.GetHeight() / 2);
  uitest::Pump(50);
  mouse.MouseClick();
  ASSERT_TRUE(uitest::PumpUntil([&] {
    return CallButton()->GetLabel() == Text(ui::kCaptionHangUp) && centre->GetCallsConnected() == 1;
  }));
  ExpectButtons(ui::kCaptionHangUp, true, true);
  EXPECT_EQ(Status(), Text(std::string(kCaller) + "已接通，正在通话中..."));
  EXPECT_TRUE(StatusFits());
  // The clock runs on the bar's own timer.
  ASSERT_TRUE(uitest::PumpUntil([&] { return Clock() != Text(ui::kClockZero); }));
  EXPECT_TRUE(Clock().StartsWith("00:00:0"));

  // The keypad's digits go down the line.
  Press(CPageToolBar::kSecondDialId);
  ASSERT_TRUE(bar->Keypad());
  EXPECT_TRUE(bar->Keypad()->IsShown());
  EXPECT_EQ(bar->Keypad()->GetSize(), wxSize(CPageToolBar::kKeypadSide, CPageToolBar::kKeypadSide));
  bar->Keypad()->OnKey(L'5');
  bar->Keypad()->OnKey(L'#');
  ASSERT_TRUE(uitest::PumpUntil([&] { return centre->GetDigits() == "5#"; }));
  bar->Keypad()->Hide();
  EXPECT_NE(uitest::SaveShot(bar, "call_bar_connected"), "");

  // Held: the main button resumes, hold and transfer wait.
  Press(CPageToolBar::kHoldId);
  EXPECT_EQ(phone->GetMute(1), 1);
  ExpectButtons(ui::kCaptionAnswer, true, false);
  ASSERT_TRUE(uitest::PumpUntil([&] { return Status() == wxString(L"通话保持中..."); }));
  EXPECT_NE(uitest::SaveShot(bar, "call_bar_held"), "");

  Press(CPageToolBar::kCallId);
  EXPECT_EQ(phone->GetMute(1), 0);
  ExpectButtons(ui::kCaptionHangUp, true, true);
  EXPECT_EQ(centre->GetCallsConnected(), 1);

  // Busy, so that the far party offers no new call after this one.
  SetBusy(true);
  EXPECT_EQ(Busy()->GetLabel(), Text(ui::kCaptionIdle));
  ASSERT_TRUE(uitest::PumpUntil([&] { return centre->GetAgentPresence() == e_subState_busy; }));

  // Ended by the far party: the end text, the idle buttons.
  centre->HangUpNow();
  ASSERT_TRUE(uitest::PumpUntil([&] { return CallButton()->GetLabel() == Text(ui::kCaptionDialOut); }));
  ExpectButtons(ui::kCaptionDialOut, true, false);
  EXPECT_EQ(Status(), wxString(L"对方挂断"));
  EXPECT_EQ(tones.back(), ui::e_toneEnded);
  EXPECT_NE(uitest::SaveShot(bar, "call_bar_ended"), "");
  // The end text goes by itself, and the clock shows zero again.
  EXPECT_TRUE(uitest::PumpUntil([&] { return Status().empty(); }, kEndTextLimitMs));
  EXPECT_EQ(Clock(), Text(ui::kClockZero));
  ExpectButtons(ui::kCaptionDialOut, true, false);
}

// A call offered while a box is open brings the main window to the front,
// and the box with it, above it: on a display without a window manager the
// raised window hid the box it holds disabled. A box over a dialog stays
// over that dialog.
TEST_F(CallBarWindowTest, AnOfferedCallKeepsTheOpenBoxesAboveTheMainWindow) {
  wxTheApp->SetTopWindow(frame);
  const wxColour dialogColour(0xc0, 0x20, 0x20), boxColour(0x20, 0x20, 0xc0);
  const wxRect area = frame->GetScreenRect();
  auto* dialog = new wxDialog(bar, wxID_ANY, "", area.GetTopLeft() + wxPoint(20, 20), wxSize(160, 60), 0);
  dialog->SetBackgroundColour(dialogColour);
  auto* box = new wxDialog(dialog, wxID_ANY, "", area.GetTopLeft() + wxPoint(60, 40), wxSize(60, 30), 0);
  box->SetBackgroundColour(boxColour);
  dialog->Show();
  box->Show();
  // Where each shows now: the toolkit may place a dialog itself.
  const auto shows = [](wxWindow* window, const wxColour& colour) {
    const wxRect where(window->GetScreenPosition(), wxSize(20, 20));
    return uitest::PixelsOf(uitest::ScreenImage(where), colour) == size_t(where.width) * where.height;
  };
  const auto bothShown = [&] { return shows(dialog, dialogColour) && shows(box, boxColour); };
  ASSERT_TRUE(uitest::PumpUntil(bothShown));

  SetBusy(false);
  ASSERT_TRUE(uitest::PumpUntil([&] { return CallButton()->GetLabel() == Text(ui::kCaptionAnswer); }));
  uitest::Pump(300);
  EXPECT_NE(uitest::SaveImage(uitest::ScreenImage(area), "call_bar_offered_under_its_boxes"), "");
  EXPECT_TRUE(shows(dialog, dialogColour)) << "the dialog went under the main window";
  EXPECT_TRUE(shows(box, boxColour)) << "the box went under the main window or its dialog";
  box->Destroy();
  dialog->Destroy();
}

TEST_F(CallBarWindowTest, ALostSessionEndsTheKeypadAndTheOpenDialog) {
  Press(CPageToolBar::kSecondDialId);
  ASSERT_TRUE(bar->Keypad());
  // The settings button runs the audio settings dialog modally.
  wxTheApp->CallAfter([&] {
    ASSERT_TRUE(uitest::PumpUntil([&] { return bar->SettingsDialog() && bar->SettingsDialog()->IsModal(); }));
    bar->SettingsDialog()->EndModal(wxID_CANCEL);
  });
  Press(CPageToolBar::kSettingsId);
  ASSERT_TRUE(bar->SettingsDialog());
  EXPECT_FALSE(bar->SettingsDialog()->IsShown());
  // The session ends while the dial-out dialog is open: it ends as
  // cancelled, nothing is dialled, and the keypad goes.
  wxTheApp->CallAfter([&] {
    ASSERT_TRUE(uitest::PumpUntil([&] { return bar->DialOutDialog() && bar->DialOutDialog()->IsModal(); }));
    bar->DialOutDialog()->NumberBox()->SetValue(kDialled);
    env::g_client->Logout(0);
  });
  Press(CPageToolBar::kCallId);
  ASSERT_TRUE(bar->DialOutDialog());
  EXPECT_FALSE(bar->DialOutDialog()->IsShown());
  EXPECT_EQ(bar->DialOutDialog()->GetReturnCode(), wxID_CANCEL);
  EXPECT_TRUE(uitest::PumpUntil([&] { return !bar->Keypad(); }));
  EXPECT_EQ(Status(), wxString());
  EXPECT_EQ(env::g_phoneContainer->GetCurrentPhone(), nullptr);
}

TEST_F(CallBarWindowTest, AnOutgoingCallDialledThroughTheDialOutDialog) {
  EXPECT_EQ(Busy()->GetLabel(), Text(ui::kCaptionIdle));
  EXPECT_TRUE(Busy()->GetValue());
  // Inside the dialog's own loop: the number typed, then OK.
  wxTheApp->CallAfter([&] {
    ASSERT_TRUE(uitest::PumpUntil([&] { return bar->DialOutDialog() && bar->DialOutDialog()->IsModal(); }));
    bar->DialOutDialog()->NumberBox()->SetValue(kDialled);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    bar->DialOutDialog()->ProcessWindowEvent(ok);
  });
  Press(CPageToolBar::kCallId);
  ASSERT_TRUE(bar->DialOutDialog());
  EXPECT_FALSE(bar->DialOutDialog()->IsShown());

  // The far party answers once it has the number and "#".
  ASSERT_TRUE(uitest::PumpUntil(
      [&] { return Status() == Text(std::string(kDialled) + "已接通，正在通话中..."); }));
  ExpectButtons(ui::kCaptionHangUp, true, true);
  EXPECT_EQ(centre->GetDigits(), std::string(kDialled) + "#");
  EXPECT_EQ(tones.front(), ui::e_toneAlerting);

  // The handset's digits follow, then its hang-up key ends the call.
  ui::PostWindowEvent(bar, ui::wxEVT_USBPHONE_EVENT, ui::kUsbPhoneKey, ui::e_keyDigit0 + 7);
  ui::PostWindowEvent(bar, ui::wxEVT_USBPHONE_EVENT, ui::kUsbPhoneKey, ui::e_keyHash);
  ASSERT_TRUE(uitest::PumpUntil([&] { return centre->GetDigits() == std::string(kDialled) + "#7#"; }));
  ui::PostWindowEvent(bar, ui::wxEVT_USBPHONE_EVENT, ui::kUsbPhoneKey, ui::e_keyHangUp);
  ASSERT_TRUE(uitest::PumpUntil([&] { return CallButton()->GetLabel() == Text(ui::kCaptionDialOut); }));
  EXPECT_EQ(Status(), wxString(L"本地挂断"));
  EXPECT_TRUE(Busy()->GetValue());
}

TEST_F(CallBarWindowTest, ACallTransferredThroughTheTransferDialog) {
  ASSERT_TRUE(centre->OfferNow());
  ASSERT_TRUE(uitest::PumpUntil([&] { return CallButton()->GetLabel() == Text(ui::kCaptionAnswer); }));
  auto phone = env::g_phoneContainer->GetCurrentPhone();
  ASSERT_TRUE(phone);
  auto& voice = dynamic_cast<phone::IVoiceChannel&>(*phone);
  ASSERT_TRUE(uitest::PumpUntil([&] { return centre->Bridge().GetReadyPairs() >= 1 && voice.IsRunning() == 1; }));
  Press(CPageToolBar::kCallId);
  ASSERT_TRUE(uitest::PumpUntil([&] { return centre->GetCallsConnected() == 1 && Transfer()->IsEnabled(); }));

  // Inside the dialog's loop: agent 8002 of the first group chosen.
  wxTheApp->CallAfter([&] {
    ASSERT_TRUE(uitest::PumpUntil([&] { return bar->TransferDialog() && bar->TransferDialog()->IsModal(); }));
    wxChoice* list = bar->TransferDialog()->List();
    const int member = list->FindString("8002");
    ASSERT_NE(member, wxNOT_FOUND);
    list->SetSelection(member);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    bar->TransferDialog()->ProcessWindowEvent(ok);
  });
  Press(CPageToolBar::kTransferId);
  ASSERT_TRUE(uitest::PumpUntil([&] { return centre->GetDigits() == "11_22"; }));

  // The far party leaves once the transfer target is named.
  ASSERT_TRUE(uitest::PumpUntil([&] { return CallButton()->GetLabel() == Text(ui::kCaptionDialOut); }));
  EXPECT_EQ(Status(), wxString(L"电话已经被转接"));
}

// Each caption with room inside its control, as the bar is drawn: the meters'
// labels whole above the line, the buttons' captions clear of their edges,
// and no control over its neighbour.
TEST_F(CallBarWindowTest, EveryCaptionHasRoomInItsControl) {
  // Clear of the edges: the theme's border and a little air either side.
  constexpr int kButtonAirPx = 5;
  const wxRect line = bar->FindWindow(CPageToolBar::kLineId)->GetRect();
  for (const wchar_t* caption : {L"耳机", L"麦克风"}) {
    SCOPED_TRACE(wxString(caption).utf8_string());
    wxStaticText* label = nullptr;
    for (wxWindow* child : bar->GetChildren())
      if (auto* text = dynamic_cast<wxStaticText*>(child); text && text->GetLabel() == caption)
        label = text;
    ASSERT_NE(label, nullptr);
    const wxSize whole = label->GetBestSize();
    EXPECT_GE(label->GetSize().y, whole.y);
    EXPECT_GE(label->GetSize().x, whole.x);
    EXPECT_GE(label->GetRect().GetTop(), 0);
    EXPECT_LT(label->GetRect().GetBottom(), line.GetTop());
  }
  std::vector<wxRect> row;
  for (int id : {CPageToolBar::kHoldId, CPageToolBar::kTransferId, CPageToolBar::kSecondDialId,
                 CPageToolBar::kBusyId, CPageToolBar::kSettingsId}) {
    SCOPED_TRACE(id);
    auto* button = dynamic_cast<wxAnyButton*>(bar->FindWindow(id));
    ASSERT_NE(button, nullptr);
    const int text = button->GetTextExtent(button->GetLabel()).x;
    EXPECT_GE(button->GetSize().x, text + 2 * kButtonAirPx) << button->GetLabel().utf8_string();
    for (const wxRect& other : row)
      EXPECT_FALSE(button->GetRect().Intersects(other));
    row.push_back(button->GetRect());
  }
  EXPECT_NE(uitest::SaveShot(bar, "call_bar_captions"), "");
}
