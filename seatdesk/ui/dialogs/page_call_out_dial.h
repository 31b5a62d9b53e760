// CPageCallOutDial: the modal dialog in which the agent types or picks the
// number to dial out. Digits only; each typed key sounds its tone; the last
// five numbers are offered again from the configuration; a USB handset's
// keys work it too. Owned by the call bar and shown many times.
#pragma once

#include <string>

#include <wx/dialog.h>

#include "dialogs/key_tone.h"
#include "rule/rule_pattern.h"

class wxComboBox;

class CPageCallOutDial : public wxDialog {
public:
  static constexpr int kTemplateId = 120;
  static constexpr int kNumberId = 1030;

  CPageCallOutDial() = default;
  bool Create(wxWindow* parent);

  // After wxID_OK: the number to dial.
  const std::string& GetNumber() const { return m_number; }
  wxComboBox* NumberBox() const { return m_combo; }
  const keytone::KeyTonePlayer& TonePlayer() const { return m_tone; }

private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnShowWindow(wxShowEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnEditChange(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnUsbPhoneEvent(wxCommandEvent& event);

  // Keeps the characters the rule accepts, the caret where it was relative
  // to them.
  void FilterNumber();
  void Accept();
  void InsertHandsetKey(wchar_t character);
  void SelectEntry(int index);
  void UsePreferredDevices();

  wxComboBox* m_combo = nullptr;
  std::string m_number;
  RulePattern m_rule;
  keytone::KeyTonePlayer m_tone;
  bool m_filtering = false;
};
