// Dialogs from templates.
#include "dialogs/dialog_template.h"

#include "common/dialog_units.h"

namespace dialogs {

bool CreateFromTemplate(wxDialog& dialog, wxWindow* parent, int templateId, const wxString& caption,
                        const wxSize& templateUnits, long style) {
  if (!dialog.Create(parent, templateId, caption, wxDefaultPosition, wxDefaultSize, style))
    return false;
  dialog.SetClientSize(dlgunits::ToPixels(templateUnits));
  return true;
}

void EndDialog(wxDialog& dialog, int result) {
  if (dialog.IsModal()) {
    dialog.EndModal(result);
    return;
  }
  dialog.SetReturnCode(result);
  if (dialog.IsShown())
    dialog.Hide();
}

wxRect Place(int x, int y, int width, int height) { return dlgunits::ToPixels(wxRect(x, y, width, height)); }

} // namespace dialogs
