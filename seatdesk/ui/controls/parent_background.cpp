// What lies beneath a drawn control.
#include "controls/parent_background.h"

#include <wx/dc.h>
#include <wx/window.h>

void DrawParentBackground(wxWindow* child, wxDC& dc) {
  wxWindow* parent = child ? child->GetParent() : nullptr;
  if (!parent)
    return;
  // GetRect is in the parent's client coordinates, as DrawBackgroundFor expects. The plain fill
  // uses only the size, starting at the dc's (0, 0).
  const wxRect area = child->GetRect();
  if (auto* painter = dynamic_cast<IParentBackground*>(parent)) {
    painter->DrawBackgroundFor(dc, area);
    return;
  }
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(parent->GetBackgroundColour()));
  dc.DrawRectangle(0, 0, area.width, area.height);
}
