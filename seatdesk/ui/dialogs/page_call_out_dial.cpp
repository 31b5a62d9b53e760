// The dial-out dialog.
#include "dialogs/page_call_out_dial.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include "common/message_box.h"
#include "common/window_events.h"
#include "config/config.h"
#include "config/config_run_time.h"
#include "config/config_voice.h"
#include "dialogs/dial_out_history.h"
#include "dialogs/dialog_template.h"
#include "dialogs/handset_keys.h"
#include "env/env.h"
#include "observer/observable.h"
#include "pelta/io/device_enum.h"

namespace {

const wxSize kTemplateUnits(170, 80);
const wchar_t* const kCaption = L"外呼号码输入";
const wchar_t* const kLabel = L"外呼号码";
const wchar_t* const kOk = L"确定";
const wchar_t* const kCancel = L"取消";
const wchar_t* const kEmptyNumber = L"电话号码不能为空，请填写";
const wchar_t* const kNoticeCaption = L"提示";
const wchar_t* const kDigitRule = L"[/d]";

template <typename T>
std::shared_ptr<T> ConfigAs() {
  return std::dynamic_pointer_cast<T>(qel::env::g_config);
}

} // namespace

// Builds the dialog from its template and adds the controls by hand, returning false with nothing
// added if the template fails. The dialog is reused, so everything that must be fresh at each
// showing is reset in OnInitDialog rather than here.
bool CPageCallOutDial::Create(wxWindow* parent) {
  if (!dialogs::CreateFromTemplate(*this, parent, kTemplateId, kCaption, kTemplateUnits,
                                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX))
    return false;
  dialogs::FitToRow(new wxStaticText(this, wxID_ANY, kLabel), wxRect(14, 27, 44, 8), dialogs::Row::Text);
  // A drop-down with an editable field, so a number can be typed or picked from the stored
  // history.
  m_combo = new wxComboBox(this, kNumberId, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
  dialogs::FitToRow(m_combo, wxRect(61, 25, 84, 70), dialogs::Row::DropDown);
  auto* okButton = new wxButton(this, wxID_OK, kOk);
  dialogs::FitToRow(okButton, wxRect(45, 57, 40, 14));
  dialogs::FitToRow(new wxButton(this, wxID_CANCEL, kCancel), wxRect(95, 57, 40, 14));
  okButton->SetDefault();

  Bind(wxEVT_INIT_DIALOG, &CPageCallOutDial::OnInitDialog, this);
  Bind(wxEVT_SHOW, &CPageCallOutDial::OnShowWindow, this);
  Bind(wxEVT_BUTTON, &CPageCallOutDial::OnOK, this, wxID_OK);
  Bind(ui::wxEVT_USBPHONE_EVENT, &CPageCallOutDial::OnUsbPhoneEvent, this);
  // Key and text events go to the combo itself because wxKeyEvent is not a command event and does
  // not climb to the dialog.
  m_combo->Bind(wxEVT_CHAR, &CPageCallOutDial::OnChar, this);
  m_combo->Bind(wxEVT_TEXT, &CPageCallOutDial::OnEditChange, this);
  return true;
}

void CPageCallOutDial::OnInitDialog(wxInitDialogEvent& event) {
  event.Skip();
  m_combo->SetFocus();
  // Assigning a fresh RulePattern first keeps a rule from an earlier showing from carrying over
  // into Set.
  m_rule = RulePattern();
  m_rule.Set(kDigitRule);
  m_combo->Clear();
  std::vector<std::string> history;
  if (auto runTime = ConfigAs<config::IConfigRunTime>())
    runTime->GetCallOutList(history);
  // Stored empty numbers are skipped so the list shows no blank rows.
  for (const auto& number : history)
    if (!number.empty())
      m_combo->Append(wxString::FromUTF8(number));
  // With history, the first stored entry fills the field fully selected, so the first key typed
  // replaces it. Without history, ChangeValue clears the field without raising a text event, so
  // FilterNumber does not run.
  if (m_combo->GetCount() > 0) {
    SelectEntry(0);
    return;
  }
  m_combo->ChangeValue(wxString());
}

void CPageCallOutDial::OnShowWindow(wxShowEvent& event) {
  event.Skip();
  if (!event.IsShown())
    return;
  m_combo->SelectAll();
  m_combo->SetFocus();
}

// Skip lets the key still reach the combo. The tone sounds for every character event, including
// those the rule then removes; MakeKeyTone gives nothing for zero (what GetUnicodeKey returns for
// non-character keys) or anything above 0x7F.
void CPageCallOutDial::OnChar(wxKeyEvent& event) {
  event.Skip();
  m_tone.Play(wchar_t(event.GetUnicodeKey()));
}

void CPageCallOutDial::OnEditChange(wxCommandEvent& event) {
  event.Skip();
  FilterNumber();
}

void CPageCallOutDial::FilterNumber() {
  // Nothing is filtered before OnInitDialog has set the rule. m_filtering keeps the rewrite below
  // from filtering itself.
  if (m_filtering || !m_rule.IsActive())
    return;
  const std::wstring text = m_combo->GetValue().ToStdWstring();
  long from = 0, to = 0;
  m_combo->GetSelection(&from, &to);
  // The caret is taken as the end of the selection, clamped to 0 in case the control reports a
  // negative position.
  const auto kept = m_rule.Apply(text, size_t(std::max(0L, to)));
  // Unchanged text returns early, leaving the user's caret and selection as they were.
  if (kept.text == text)
    return;
  m_filtering = true;
  m_combo->ChangeValue(kept.text);
  m_filtering = false;
  // ChangeValue does not keep the caret, so it is put back where the rule's result places it.
  m_combo->SetInsertionPoint(long(kept.caret));
}

void CPageCallOutDial::OnOK(wxCommandEvent&) { Accept(); }

// Shared by the OK button and the handset's OK key. An empty number shows a notice and keeps the
// dialog open. Without a run-time configuration the number is still accepted, just not remembered.
void CPageCallOutDial::Accept() {
  // Set before the empty check, so after a refused accept GetNumber is empty; it is only
  // meaningful after wxID_OK.
  m_number = m_combo->GetValue().utf8_string();
  if (m_number.empty()) {
    ui::ShowMessageBox(wxTheApp->GetTopWindow(), kEmptyNumber, kNoticeCaption, wxOK | wxICON_INFORMATION);
    m_combo->SetFocus();
    return;
  }
  // Read, update and write back the whole history list.
  if (auto runTime = ConfigAs<config::IConfigRunTime>()) {
    std::vector<std::string> history;
    runTime->GetCallOutList(history);
    dialout::AddToHistory(history, m_number);
    runTime->SetCallOutList(history);
  }
  dialogs::EndDialog(*this, wxID_OK);
}

void CPageCallOutDial::OnUsbPhoneEvent(wxCommandEvent& event) {
  // Between showings the dialog is not there for the handset.
  if (!IsShown())
    return;
  // A handset appearing or going away makes the system's default devices the configured ones.
  if (event.GetInt() == ui::kUsbPhoneOpened || event.GetInt() == ui::kUsbPhoneClosed) {
    UsePreferredDevices();
    return;
  }
  if (event.GetInt() != ui::kUsbPhoneKey)
    return;
  // The event's int carries the notice kind and its extra long the key code. The edit snapshot
  // below is used only by the caret moves.
  const dialout::HandsetKey key = dialout::HandsetKeyAction(int(event.GetExtraLong()));
  long from = 0, to = 0;
  m_combo->GetSelection(&from, &to);
  const dialout::EditState edit{m_combo->GetValue().ToStdWstring(), from, to};
  switch (key.action) {
  case dialout::HandsetAction::Ok:
    Accept();
    break;
  case dialout::HandsetAction::Cancel:
    dialogs::EndDialog(*this, wxID_CANCEL);
    break;
  case dialout::HandsetAction::Insert:
    InsertHandsetKey(key.character);
    break;
  case dialout::HandsetAction::Previous:
    // PreviousEntry and NextEntry give no value at the end of the list, and the selection then
    // stays.
    if (auto entry = dialout::PreviousEntry(m_combo->GetSelection(), int(m_combo->GetCount())))
      SelectEntry(*entry);
    break;
  case dialout::HandsetAction::Next:
    if (auto entry = dialout::NextEntry(m_combo->GetSelection(), int(m_combo->GetCount())))
      SelectEntry(*entry);
    break;
  case dialout::HandsetAction::CaretLeft:
    m_combo->SetFocus();
    m_combo->SetInsertionPoint(dialout::CaretLeftOf(edit));
    break;
  case dialout::HandsetAction::CaretRight:
    m_combo->SetFocus();
    m_combo->SetInsertionPoint(dialout::CaretRightOf(edit));
    break;
  case dialout::HandsetAction::None:
    break;
  }
}

// Applies a handset character as if typed at the caret, passing whether the box is enabled. If
// InsertKey returns the state unchanged, nothing is touched.
void CPageCallOutDial::InsertHandsetKey(wchar_t character) {
  long from = 0, to = 0;
  m_combo->GetSelection(&from, &to);
  const dialout::EditState before{m_combo->GetValue().ToStdWstring(), from, to};
  const auto edited = dialout::InsertKey(before, character, m_combo->IsEnabled());
  if (edited == before)
    return;
  m_combo->ChangeValue(edited.text);
  // The caret is placed before filtering because FilterNumber reads the selection end to keep the
  // caret in place.
  m_combo->SetInsertionPoint(edited.from);
  // As typed: the rule drops what it does not accept ("*" and "#").
  FilterNumber();
}

// SetSelection loads the entry's text into the field; SelectAll highlights it so the next key
// replaces it.
void CPageCallOutDial::SelectEntry(int index) {
  m_combo->SetSelection(index);
  m_combo->SelectAll();
}

// Writes each direction's system default device into the voice configuration and notifies its
// observers. A direction whose enumerator cannot be made keeps its setting, but the notice is
// still sent.
void CPageCallOutDial::UsePreferredDevices() {
  auto voice = ConfigAs<config::IConfigVoice>();
  if (!voice)
    return;
  if (auto capture = pelta::io::IDeviceEnum::New(true))
    voice->SetInputDevice(capture->GetDefault());
  if (auto playback = pelta::io::IDeviceEnum::New(false))
    voice->SetOutputDevice(playback->GetDefault());
  if (auto observable = ConfigAs<corvane::IObservable>())
    observable->Notify();
}
