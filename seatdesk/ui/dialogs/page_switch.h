// CPageSwitch: the modal dialog in which the agent picks where the current
// call goes: a whole transfer group or one agent of a group, as received at
// login. Its result names the target to the call centre.
#pragma once

#include <map>
#include <string>

#include <wx/dialog.h>

#include "dialogs/transfer_list.h"

class wxChoice;

class CPageSwitch : public wxDialog {
public:
  static constexpr int kTemplateId = 121;
  static constexpr int kListId = 1010;

  CPageSwitch() = default;
  bool Create(wxWindow* parent);

  // After wxID_OK: "group_member" ("group_0" for a whole group).
  const std::string& GetResult() const { return m_result; }
  wxChoice* List() const { return m_list; }

private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnOK(wxCommandEvent& event);

  wxChoice* m_list = nullptr;
  std::map<int, transfer::TransferEntry> m_entries;
  std::string m_result;
};
