// Every notice to the agent goes through this one function, so that tests
// can answer message boxes and a new login can end an open one first.
#pragma once

#include <functional>

#include <wx/string.h>

class wxWindow;

namespace ui {

// Returns the button pressed (wxID_OK, wxID_YES, wxID_NO, wxID_CANCEL).
using MessageBoxFn = std::function<int(wxWindow* parent, const wxString& text, const wxString& caption, long style)>;

// Shows the notice through the installed function, or a modal wxMessageDialog.
int ShowMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, long style);

// Installs `fn` (empty: the dialog again) and returns the one it replaces.
MessageBoxFn SetMessageBoxFn(MessageBoxFn fn);

} // namespace ui
