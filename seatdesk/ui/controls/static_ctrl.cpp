// The owner-painted text line.
#include "controls/static_ctrl.h"

#include <wx/control.h>
#include <wx/dc.h>

void StaticCtrl::Attach(wxWindow* window) {
  if (!window || !window->GetParent())
    return;
  // GetRect gives the position in the parent's client coordinates, which is where Draw later
  // paints with the owner's dc.
  rect = window->GetRect();
}

void StaticCtrl::Draw(wxDC& dc) {
  if (!fontWindow)
    return;
  // Font, text colour and background mode are saved here and restored at the end, so the caller's
  // dc comes back unchanged.
  const wxFont oldFont = dc.GetFont();
  const wxColour oldColour = dc.GetTextForeground();
  const int oldMode = dc.GetBackgroundMode();
  dc.SetFont(fontWindow->GetFont());
  dc.SetTextForeground(colour);
  dc.SetBackgroundMode(wxTRANSPARENT);
  // Measured even when hidden, so the owner can refresh exactly this area.
  const wxSize extent = text.empty() ? wxSize(0, 0) : dc.GetTextExtent(text);
  // Empty text leaves a 0 × 0 rectangle and draws nothing.
  rect.width = extent.x;
  rect.height = extent.y;
  if (shown != 0 && !text.empty()) {
    const wxString fitted = wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, rect.width);
    dc.DrawText(fitted, rect.x, rect.y);
  }
  dc.SetFont(oldFont);
  dc.SetTextForeground(oldColour);
  dc.SetBackgroundMode(oldMode);
}
