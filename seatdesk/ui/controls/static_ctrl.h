// StaticCtrl: one line of text its owner paints into a rectangle taken from a
// dialog control (the login dialog's status line). Not a window.
#pragma once

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/weakref.h>
#include <wx/window.h>

class wxDC;

class StaticCtrl {
public:
  virtual ~StaticCtrl() = default;

  // Takes window's rectangle in its parent's client coordinates; nothing
  // changes when the window or its parent is missing.
  void Attach(wxWindow* window);

  // Resizes the rectangle to the text (from its left and top) and draws the
  // text there, transparent, in the font window's font; with shown 0 it only
  // measures. Nothing without a font window.
  void Draw(wxDC& dc);

  wxRect rect;
  wxString text;
  wxColour colour = *wxBLACK;
  wxWeakRef<wxWindow> fontWindow;
  int shown = 1;
};
