// Dialogs from templates.
#include "dialogs/dialog_template.h"

#include <algorithm>

#include <wx/window.h>

#include "common/dialog_units.h"

namespace dialogs {

namespace {
// A closed drop-down's row in dialog units, as the templates drew it.
constexpr int kDropDownRowUnits = 12;
} // namespace

bool CreateFromTemplate(wxDialog& dialog, wxWindow* parent, int templateId, const wxString& caption,
                        const wxSize& templateUnits, long style) {
  // Created at the default size, then given its client size from the template's dialog units.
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
  // A modeless dialog keeps the result for GetReturnCode and is hidden only if shown.
  dialog.SetReturnCode(result);
  if (dialog.IsShown())
    dialog.Hide();
}

wxRect Place(int x, int y, int width, int height) { return dlgunits::ToPixels(wxRect(x, y, width, height)); }

void FitToRow(wxWindow* control, const wxRect& units, Row row) {
  // A drop-down's template height includes its open list, so its row is the fixed closed-box
  // height instead.
  const int rowUnits = row == Row::DropDown ? kDropDownRowUnits : units.height;
  const wxRect pixels = dlgunits::ToPixels(wxRect(units.x, units.y, units.width, rowUnits));
  const wxSize best = control->GetBestSize();
  const int width = row == Row::Text ? std::max(pixels.width, best.x) : pixels.width;
  const int height = best.y;
  // Centres on the row: a 20-pixel row with a 24-pixel control gives (20 - 24) / 2 = -2, so the
  // control starts 2 pixels above the row's top.
  control->SetSize(pixels.x, pixels.y + (pixels.height - height) / 2, width, height);
}

} // namespace dialogs
