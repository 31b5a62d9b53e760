// The validating edit on wxTextCtrl.
#include "controls/regular_edit.h"

CRegularEdit::CRegularEdit(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                           const wxSize& size, long style) {
  Create(parent, id, value, pos, size, style);
}

bool CRegularEdit::Create(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                          const wxSize& size, long style) {
  if (!wxTextCtrl::Create(parent, id, value, pos, size, style))
    return false;
  // Bound only once the native control exists, so a failed creation binds nothing.
  Bind(wxEVT_TEXT, &CRegularEdit::OnUpdate, this);
  Bind(wxEVT_CHAR, &CRegularEdit::OnChar, this);
  return true;
}

int CRegularEdit::SetPattern(const wxString& pattern) { return m_pattern.Set(pattern.ToStdWstring()) ? 1 : 0; }

void CRegularEdit::ChangeValue(const wxString& value) {
  if (m_updating || !m_pattern.IsActive()) {
    wxTextCtrl::ChangeValue(value);
    return;
  }
  // Text set by code is filtered as if the caret stood at its end.
  wxTextCtrl::ChangeValue(m_pattern.Apply(value.ToStdWstring(), value.length()).text);
}

void CRegularEdit::OnChar(wxKeyEvent& event) {
  const int code = static_cast<int>(event.GetUnicodeKey());
  // Without Skip the key event stops here, so characters above kMaxTypedCode are never inserted.
  // Every other key goes on to the default handling.
  if (code > kMaxTypedCode)
    return;
  event.Skip();
}

void CRegularEdit::OnUpdate(wxCommandEvent& event) {
  // Skipped first, so other wxEVT_TEXT handlers still see the change whether or not it is
  // rewritten below.
  event.Skip();
  if (m_updating || !m_pattern.IsActive())
    return;
  const std::wstring text = GetValue().ToStdWstring();
  long from = 0, to = 0;
  GetSelection(&from, &to);
  // The selection's end serves as the caret; a negative end counts as 0.
  const auto kept = m_pattern.Apply(text, static_cast<std::size_t>(to < 0 ? 0 : to));
  if (kept.text == text)
    return;
  // While m_updating is set, the ChangeValue override passes the already filtered text straight
  // through instead of filtering it again.
  m_updating = 1;
  ChangeValue(kept.text);
  m_updating = 0;
  const long caret = static_cast<long>(kept.caret);
  SetInsertionPoint(caret);
  ShowPosition(caret);
}
