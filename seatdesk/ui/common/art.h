// The windows' bitmaps and icons under their resource ids, drawn by our own
// code at first use. Magenta (255, 0, 255) marks pixels that let what lies
// beneath show through.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/iconbndl.h>
#include <wx/image.h>

namespace res {

inline constexpr int kIconApp = 128;            // 16, 32 and 48 pixels
inline constexpr int kBmpLoginBackground = 163; // 317 x 240, the login dialog's client area
inline constexpr int kBmpTab = 164;             // five frames of 45 x 22
inline constexpr int kBmpTabClose = 167;        // five frames of 12 x 12
inline constexpr int kBmpScrollRight = 168;     // five frames of 22 x 24
inline constexpr int kBmpScrollLeft = 169;      // five frames of 22 x 24
inline constexpr int kBmpSettingsBanner = 170;  // 401 x 38
inline constexpr int kIconSmall = 177;          // 16 pixels

// Frames of a button strip, in strip order.
inline constexpr int kFrameCount = 5;

inline wxColour KeyColour() { return wxColour(255, 0, 255); }

// Invalid (IsOk() false) when no art has the id.
wxImage LoadImageResource(int id);
wxBitmap LoadBitmapResource(int id);
// Empty when no icon has the id.
wxIconBundle LoadIconResource(int id);

// Puts an image under an id, replacing what was there (tests bring their own
// art this way).
void AddImageResource(int id, const wxImage& image);
// Takes an id's art away.
void RemoveImageResource(int id);

} // namespace res
