// The call bar window: template 119's controls over the bar's logic.
#include "pages/page_tool_bar.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/toplevel.h>

#include "common/dialog_units.h"
#include "common/window_events.h"
#include "dialogs/dialog_template.h"

namespace {

const wxSize kTemplateUnits(474, 33);
constexpr int kMeterRange = 100;

const wchar_t* const kHoldCaption = L"保持";
const wchar_t* const kTransferCaption = L"转接...";
const wchar_t* const kSecondDialCaption = L"二次拨号";
const wchar_t* const kSettingsCaption = L"设置...";
const wchar_t* const kStatusInitial = L"静态";
const wchar_t* const kEarphoneLabel = L"耳机";
const wchar_t* const kMicrophoneLabel = L"麦克风";

wxString Text(const std::string& utf8) { return wxString::FromUTF8(utf8); }

// A template rectangle in dialog units, in pixels.
wxRect Units(int x, int y, int width, int height) { return dlgunits::ToPixels(wxRect(x, y, width, height)); }

template <class Control> Control* Placed(Control* control, const wxRect& pixels) {
  control->SetSize(pixels);
  return control;
}

// A button whose caption, in this desktop's font, fills the template's width
// edge to edge: wider by what its caption needs, up to `roomUnits` (its
// template width and the free space after it, short of its neighbour).
constexpr int kCaptionAirPx = 6;
wxButton* Roomy(wxButton* button, int x, int y, int width, int height, int roomUnits) {
  wxRect pixels = Units(x, y, width, height);
  const int wanted = button->GetTextExtent(button->GetLabel()).x + 2 * kCaptionAirPx;
  pixels.width = std::clamp(wanted, pixels.width, Units(x, y, roomUnits, height).width);
  return Placed(button, pixels);
}

} // namespace

CPageToolBar::CPageToolBar(std::unique_ptr<ui::CallTonePlayer> tones)
    : m_tones(tones ? std::move(tones) : ui::CallTonePlayer::NewSoundPlayer()) {}

CPageToolBar::~CPageToolBar() {
  // OnDestroy: the call is forgotten, the tone stops, the dialogs end.
  if (m_logic)
    m_logic->Destroy();
  m_timers.clear();
  m_logic.reset();
}

bool CPageToolBar::Create(wxWindow* parent) {
  if (!CPageBase::Create(kTemplateId, parent, kTemplateUnits))
    return false;
  // The template's own font size: its rows are laid out for it, and the
  // controls made next take it over.
  wxFont font = GetFont();
  font.SetPointSize(kTemplateFontPoints);
  SetFont(font);
  CreateControls();
  m_logic = std::make_unique<ui::CallBarLogic>(*this, *m_tones);
  Bind(wxEVT_BUTTON, &CPageToolBar::OnDialOut, this, kCallId);
  Bind(wxEVT_BUTTON, &CPageToolBar::OnHold, this, kHoldId);
  Bind(wxEVT_BUTTON, &CPageToolBar::OnTransfer, this, kTransferId);
  Bind(wxEVT_BUTTON, &CPageToolBar::OnSecondDial, this, kSecondDialId);
  Bind(wxEVT_TOGGLEBUTTON, &CPageToolBar::OnBusy, this, kBusyId);
  Bind(wxEVT_BUTTON, &CPageToolBar::OnSettings, this, kSettingsId);
  Bind(wxEVT_TIMER, &CPageToolBar::OnTimer, this);
  Bind(ui::wxEVT_DIALPAD_DIGIT, &CPageToolBar::OnDialPadDigit, this);
  Bind(ui::wxEVT_USBPHONE_EVENT, &CPageToolBar::OnUsbPhoneEvent, this);
  OnInitDialog();
  return true;
}

void CPageToolBar::CreateControls() {
  m_call = Placed(new wxButton(this, kCallId, Text(ui::kCaptionDialOut)), Units(2, 2, 50, 29));
  m_hold = Placed(new wxButton(this, kHoldId, kHoldCaption), Units(61, 2, 35, 14));
  m_transferButton = Placed(new wxButton(this, kTransferId, kTransferCaption), Units(102, 2, 35, 14));
  // Up to two units short of the busy toggle.
  Roomy(new wxButton(this, kSecondDialId, kSecondDialCaption), 144, 2, 35, 14, 186 - 2 - 144);
  m_busy = Placed(new wxToggleButton(this, kBusyId, Text(ui::kCaptionBusy)), Units(186, 2, 45, 14));
  Placed(new wxButton(this, kSettingsId, kSettingsCaption), Units(390, 2, 45, 14));
  Placed(new wxButton(this, kUnusedIdleId, Text(ui::kCaptionIdle)), Units(44, 2, 35, 14))->Hide();
  Placed(new wxStaticLine(this, kLineId), Units(61, 18, 411, 1));
  // The template's 135 units hold a caller's status in Windows' font, not
  // in the wider ones of a Linux desktop: the line takes the empty row up to
  // the clock, so the number and its state are read whole.
  m_status = Placed(new wxStaticText(this, kStatusId, kStatusInitial, wxDefaultPosition, wxDefaultSize,
                                     wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END),
                    Units(61, 21, 392 - 4 - 61, 8));
  m_clock = Placed(new wxTextCtrl(this, kClockId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY),
                   Units(392, 21, 58, 12));
  // The labels' rows are shorter than this font's text: each label keeps its
  // whole height, centred on its row, or its characters lose their tops.
  dialogs::FitToRow(new wxStaticText(this, wxID_ANY, kEarphoneLabel), wxRect(242, 5, 18, 8), dialogs::Row::Text);
  m_earphone = Placed(new wxGauge(this, kEarphoneId, kMeterRange), Units(262, 7, 45, 6));
  dialogs::FitToRow(new wxStaticText(this, wxID_ANY, kMicrophoneLabel), wxRect(310, 5, 26, 8), dialogs::Row::Text);
  m_microphone = Placed(new wxGauge(this, kMicrophoneId, kMeterRange), Units(337, 7, 45, 6));
}

void CPageToolBar::OnInitDialog() { m_logic->Init(); }

void CPageToolBar::ShowButtons(const ui::CallBarButtons& buttons) {
  m_call->SetLabel(Text(buttons.call));
  m_call->Enable(buttons.callEnabled);
  m_hold->Enable(buttons.holdEnabled);
  m_transferButton->Enable(buttons.transferEnabled);
  m_busy->SetLabel(Text(buttons.busy));
  m_busy->SetValue(buttons.busyChecked);
  m_busy->Enable(buttons.busyEnabled);
}

void CPageToolBar::ShowTexts(const std::string& status, const std::string& clock) {
  const wxString statusText = Text(status);
  if (m_status->GetLabel() != statusText)
    m_status->SetLabel(statusText);
  const wxString clockText = Text(clock);
  // ChangeValue: no text event for a read-only clock.
  if (m_clock->GetValue() != clockText)
    m_clock->ChangeValue(clockText);
}

void CPageToolBar::ShowLevels(unsigned earphone, unsigned microphone) {
  m_earphone->SetValue(int(std::min<unsigned>(earphone, kMeterRange)));
  m_microphone->SetValue(int(std::min<unsigned>(microphone, kMeterRange)));
}

void CPageToolBar::SetTimer(unsigned id, uint32_t periodMs) {
  auto& timer = m_timers[id];
  if (!timer)
    timer = std::make_unique<wxTimer>(this, int(id));
  timer->Start(int(periodMs));
}

void CPageToolBar::KillTimer(unsigned id) {
  const auto found = m_timers.find(id);
  if (found != m_timers.end())
    found->second->Stop();
}

// Through the application's queue with a weak reference: a message still
// queued when the bar goes finds no bar and does nothing.
void CPageToolBar::PostToSelf(unsigned message, std::intptr_t wparam) {
  if (!wxTheApp)
    return;
  wxWeakRef<CPageToolBar> self(this);
  wxTheApp->CallAfter([self, message, wparam] {
    if (self && self->m_logic)
      self->m_logic->OnMessage(message, wparam, 0);
  });
}

void CPageToolBar::BringMainWindowToFront() {
  auto* top = dynamic_cast<wxTopLevelWindow*>(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
  if (!top)
    return;
  if (top->IsIconized())
    top->Iconize(false);
  top->Raise();
  // Its boxes and dialogs go back above it, as owned windows stay above
  // their owner. Without a window manager to keep them there, a call offered
  // while the exit box or the transfer dialog was open hid that box behind
  // the window it holds disabled. In creation order, so a box over a dialog
  // stays over it.
  for (wxWindow* window : wxTopLevelWindows) {
    if (window == top || !window->IsShown())
      continue;
    for (wxWindow* owner = window->GetParent(); owner; owner = wxGetTopLevelParent(owner)->GetParent()) {
      if (wxGetTopLevelParent(owner) == top) {
        window->Raise();
        break;
      }
    }
  }
}

bool CPageToolBar::RunDialOut(std::string& number) {
  if (!m_dialOut) {
    auto* dialog = new CPageCallOutDial;
    if (!dialog->Create(this)) {
      delete dialog;
      return false;
    }
    m_dialOut = dialog;
  }
  wxWeakRef<CPageToolBar> self(this);
  const int result = m_dialOut->ShowModal();
  // The bar may have gone while the dialog ran.
  if (!self || !m_dialOut || result != wxID_OK)
    return false;
  number = m_dialOut->GetNumber();
  return true;
}

bool CPageToolBar::RunTransfer(std::string& target) {
  if (!m_transfer) {
    auto* dialog = new CPageSwitch;
    if (!dialog->Create(this)) {
      delete dialog;
      return false;
    }
    m_transfer = dialog;
  }
  wxWeakRef<CPageToolBar> self(this);
  const int result = m_transfer->ShowModal();
  if (!self || !m_transfer || result != wxID_OK)
    return false;
  target = m_transfer->GetResult();
  return true;
}

void CPageToolBar::RunAudioSettings() {
  if (!m_settings) {
    auto* dialog = new CPageConfigVoice;
    if (!dialog->Create(this)) {
      delete dialog;
      return;
    }
    m_settings = dialog;
  }
  m_settings->ShowModal();
}

void CPageToolBar::ShowKeypad() {
  if (!m_keypad) {
    auto* keypad = new CPageDial;
    if (!keypad->Create(this)) {
      delete keypad;
      return;
    }
    keypad->AddListener(this);
    m_keypad = keypad;
  }
  // Placed before it is shown: a dialog shown where it was made appears
  // centred on its parent first. Sized by its client area: a window without
  // a resize border takes the size its content asks for, and only the
  // client size changes that.
  const wxRect bar = GetScreenRect();
  m_keypad->SetClientSize(kKeypadSide, kKeypadSide);
  m_keypad->Move(bar.GetLeft(), bar.GetBottom() + 1);
  m_keypad->Show();
  m_keypad->Raise();
  m_keypad->SetFocus();
}

bool CPageToolBar::IsDialOutOpen() const { return m_dialOut && m_dialOut->IsShown(); }

void CPageToolBar::EndDialogs() {
  if (m_keypad) {
    m_keypad->Destroy();
    m_keypad = nullptr;
  }
  if (m_settings)
    dialogs::EndDialog(*m_settings, wxID_CANCEL);
  if (m_dialOut)
    dialogs::EndDialog(*m_dialOut, wxID_CANCEL);
  if (m_transfer)
    dialogs::EndDialog(*m_transfer, wxID_CANCEL);
}

void CPageToolBar::OnDialOut(wxCommandEvent&) { m_logic->OnCallButton(); }
void CPageToolBar::OnHold(wxCommandEvent&) { m_logic->OnHold(); }
void CPageToolBar::OnTransfer(wxCommandEvent&) { m_logic->OnTransfer(); }
void CPageToolBar::OnSecondDial(wxCommandEvent&) { m_logic->OnSecondDial(); }
void CPageToolBar::OnBusy(wxCommandEvent&) { m_logic->OnBusy(m_busy->GetValue()); }
void CPageToolBar::OnSettings(wxCommandEvent&) { m_logic->OnSettings(); }
void CPageToolBar::OnTimer(wxTimerEvent& event) { m_logic->OnTimer(unsigned(event.GetId())); }

void CPageToolBar::OnDialPadDigit(wxCommandEvent& event) {
  m_logic->OnMessage(ui::WM_DIALPAD_DIGIT, event.GetInt(), event.GetExtraLong());
}

void CPageToolBar::OnUsbPhoneEvent(wxCommandEvent& event) {
  m_logic->OnMessage(ui::WM_USBPHONE_EVENT, event.GetInt(), event.GetExtraLong());
}
