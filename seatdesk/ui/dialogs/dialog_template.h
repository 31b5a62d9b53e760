// What the dialogs share: a window made from its template's size in dialog
// units, and an end that is safe from outside at any time (a session that
// ends, a new login).
#pragma once

#include <wx/dialog.h>

namespace dialogs {

// Creates `dialog` as a child top-level of `parent`, its client area the
// template's size; the template id becomes the window id.
bool CreateFromTemplate(wxDialog& dialog, wxWindow* parent, int templateId, const wxString& caption,
                        const wxSize& templateUnits, long style);

// A shown modal dialog returns `result` from ShowModal; a modeless one hides;
// a hidden one stays as it is.
void EndDialog(wxDialog& dialog, int result);

// A template rectangle (x, y, width, height in dialog units) in pixels.
wxRect Place(int x, int y, int width, int height);

// How a control sits on its template row.
enum class Row {
  Control,  // as wide as the template
  Text,     // a label or check box: as wide as the template or its text, if wider
  DropDown, // the template height counts the list; the row is the closed box
};

// Puts a control on its template rectangle (dialog units) where this
// toolkit's taller controls fit the template's rows: its own height, centred
// on its row, from the template's left edge.
void FitToRow(wxWindow* control, const wxRect& units, Row row = Row::Control);

} // namespace dialogs
