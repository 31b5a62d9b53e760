// CRegularEdit: a one-line edit that accepts only what its pattern allows at
// each position. Every change of the text is filtered at once, however it
// arrives (typed, pasted, set by code, committed by an input method);
// rejected characters simply disappear and the caret stays put.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <wx/textctrl.h>

#include "rule/rule_pattern.h"

class CRegularEdit : public wxTextCtrl {
public:
  // Typed characters above this code never reach the text.
  static constexpr int kMaxTypedCode = 160;

  CRegularEdit() = default;
  CRegularEdit(wxWindow* parent, wxWindowID id, const wxString& value = wxString(),
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& value = wxString(),
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);

  // 1, or 0 when the pattern's brackets do not balance (nothing changes
  // then). Adds to what is there: meant to be called once.
  int SetPattern(const wxString& pattern);
  static std::optional<std::vector<std::wstring>> TokenizePattern(const wxString& pattern) {
    return RulePattern::Tokenize(pattern.ToStdWstring());
  }
  const RulePattern& Pattern() const { return m_pattern; }

  // Text set by code without a change event is filtered as well.
  void ChangeValue(const wxString& value) override;

private:
  void OnUpdate(wxCommandEvent& event);
  void OnChar(wxKeyEvent& event);

  RulePattern m_pattern;
  int m_updating = 0;
};
