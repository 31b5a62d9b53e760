// Drawn controls paint what lies beneath them before their own see-through
// (magenta) pixels are skipped: a parent that paints its own background tells
// them how; any other parent lends its background colour.
#pragma once

class wxDC;
class wxRect;
class wxWindow;

class IParentBackground {
public:
  virtual ~IParentBackground() = default;
  // Paints the part `area` (in this window's client coordinates) of this
  // window's background into dc, whose (0, 0) stands for area's top-left.
  virtual void DrawBackgroundFor(wxDC& dc, const wxRect& area) = 0;
};

// Fills dc, whose (0, 0) stands for child's top-left corner, with what its
// parent shows there.
void DrawParentBackground(wxWindow* child, wxDC& dc);
