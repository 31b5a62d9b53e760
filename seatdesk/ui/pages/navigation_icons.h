// The navigation bar's button icons, drawn by our own code: back and forward
// each available and not, and refresh.
#pragma once

#include <wx/bitmap.h>

namespace ui {

inline constexpr int kIconRefresh = 172;
inline constexpr int kIconBack = 173;
inline constexpr int kIconForward = 174;
inline constexpr int kIconForwardOff = 175;
inline constexpr int kIconBackOff = 176;

// Invalid for any other id.
wxBitmap NavigationIcon(int id);

} // namespace ui
