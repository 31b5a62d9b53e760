// Dialog templates are laid out in dialog units; this maps them to pixels as
// the desktop's "MS Shell Dlg" 9 dialogs had them (base units 6 x 12, so one
// unit is 1.5 pixels each way), keeping every dialog's pixel size exact.
#pragma once

#include <wx/gdicmn.h>

namespace dlgunits {

inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 12;

// One coordinate, rounded half away from zero as the platform did.
int ToPixelsX(int units);
int ToPixelsY(int units);

// A template rectangle (x, y, width, height in units). Its edges are mapped,
// not its size, so neighbouring controls never overlap or gap by rounding.
wxRect ToPixels(const wxRect& units);
// A template's size, as its dialog's client area.
wxSize ToPixels(const wxSize& units);

} // namespace dlgunits
