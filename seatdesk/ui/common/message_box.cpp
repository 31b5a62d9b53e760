// The replaceable message box.
#include "common/message_box.h"

#include <utility>

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

namespace ui {

namespace {

MessageBoxFn& Installed() {
  static MessageBoxFn fn;
  return fn;
}

} // namespace

int ShowMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, long style) {
  // A copy: the function may install another while it runs.
  const MessageBoxFn fn = Installed();
  if (fn)
    return fn(parent, text, caption, style);
  // The generic dialog, not GTK's own: a new login must be able to end it
  // like any other modal dialog.
  wxGenericMessageDialog dialog(parent, text, caption, style);
  // The desktop speaks Chinese whatever the system's language.
  dialog.SetYesNoCancelLabels(wxString(L"是"), wxString(L"否"), wxString(L"取消"));
  dialog.SetOKCancelLabels(wxString(L"确定"), wxString(L"取消"));
  return dialog.ShowModal();
}

MessageBoxFn SetMessageBoxFn(MessageBoxFn fn) { return std::exchange(Installed(), std::move(fn)); }

} // namespace ui
