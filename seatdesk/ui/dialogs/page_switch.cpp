// The transfer dialog.
#include "dialogs/page_switch.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include "common/message_box.h"
#include "dialogs/dialog_template.h"
#include "env/env.h"

namespace {

const wxSize kTemplateUnits(186, 80);
const wchar_t* const kCaption = L"转接选择";
const wchar_t* const kLabel = L"转接分组/座席";
const wchar_t* const kOk = L"确定";
const wchar_t* const kCancel = L"取消";
const wchar_t* const kNothingChosen = L"你还没有选择坐席，请选择";
const wchar_t* const kNoticeCaption = L"提示";

} // namespace

bool CPageSwitch::Create(wxWindow* parent) {
  if (!dialogs::CreateFromTemplate(*this, parent, kTemplateId, kCaption, kTemplateUnits,
                                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX))
    return false;
  dialogs::FitToRow(new wxStaticText(this, wxID_ANY, kLabel), wxRect(10, 27, 58, 8), dialogs::Row::Text);
  m_list = new wxChoice(this, kListId);
  dialogs::FitToRow(m_list, wxRect(70, 25, 104, 120), dialogs::Row::DropDown);
  auto* okButton = new wxButton(this, wxID_OK, kOk);
  dialogs::FitToRow(okButton, wxRect(60, 57, 40, 14));
  dialogs::FitToRow(new wxButton(this, wxID_CANCEL, kCancel), wxRect(110, 57, 40, 14));
  okButton->SetDefault();
  Bind(wxEVT_INIT_DIALOG, &CPageSwitch::OnInitDialog, this);
  Bind(wxEVT_BUTTON, &CPageSwitch::OnOK, this, wxID_OK);
  return true;
}

// Rebuilt at each showing from the departments and extensions received at login. m_entries maps
// list positions to entries and is cleared with the list so no stale position survives.
void CPageSwitch::OnInitDialog(wxInitDialogEvent& event) {
  event.Skip();
  m_list->Clear();
  m_entries.clear();
  const auto items =
      transfer::BuildTransferList(qel::env::g_departments.GetDepartments(), qel::env::g_extensions);
  for (const auto& item : items) {
    // The count is taken before Append, which for an unsorted wxChoice is the index the new item
    // gets.
    const int position = int(m_list->GetCount());
    m_list->Append(wxString::FromUTF8(item.text));
    m_entries[position] = item.entry;
  }
  if (!m_entries.empty())
    m_list->SetSelection(0);
  m_list->SetFocus();
}

void CPageSwitch::OnOK(wxCommandEvent&) {
  // With nothing selected, GetSelection gives wxNOT_FOUND (-1), which no key matches, so the
  // notice is shown and the dialog stays open.
  const auto chosen = m_entries.find(m_list->GetSelection());
  if (chosen == m_entries.end()) {
    ui::ShowMessageBox(wxTheApp->GetTopWindow(), kNothingChosen, kNoticeCaption, wxOK | wxICON_INFORMATION);
    m_list->SetFocus();
    return;
  }
  // The result is built from the chosen entry only when OK succeeds; a Cancel leaves the previous
  // result in place.
  m_result = transfer::TransferResult(chosen->second);
  dialogs::EndDialog(*this, wxID_OK);
}
