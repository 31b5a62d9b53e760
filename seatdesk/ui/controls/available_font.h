// CAvailableFont: a private copy of the font a window shows, or the nearest
// ancestor's, or the default GUI font; it stays valid when the window's font
// changes or goes.
#pragma once

#include <wx/font.h>

class wxWindow;

class CAvailableFont : public wxFont {
public:
  CAvailableFont() = default;
  // A null window leaves the font empty.
  explicit CAvailableFont(wxWindow* window) { Acquire(window); }

  // Drops the current copy and copies again, starting at window itself.
  void Acquire(wxWindow* window);

  // The font of window or of its nearest ancestor that has one; the default
  // GUI font when none has.
  static wxFont FontOf(wxWindow* window);
};
