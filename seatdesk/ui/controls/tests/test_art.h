// Test art for the drawing helpers: a strip of five 12 x 12 frames, each a
// solid colour of its own with 3 x 3 black corners, a magenta top-left pixel
// and a magenta pixel in the middle, so a screenshot tells which frame was
// drawn, how it was sliced, and where the parent shows through.
#pragma once

#include <wx/colour.h>
#include <wx/image.h>

#include "common/art.h"

namespace testart {

inline constexpr int kStripId = 9100;
inline constexpr int kTwoFrameStripId = 9101;
inline constexpr int kSide = 12;
inline constexpr int kCorner = 3;
inline constexpr int kMiddle = 6;

inline const wxColour kFrameColour[res::kFrameCount] = {
    {200, 40, 40}, {40, 40, 200}, {150, 150, 150}, {240, 200, 0}, {0, 160, 160}};

inline wxImage Strip(int frames) {
  wxImage img(kSide * frames, kSide);
  for (int f = 0; f < frames; ++f)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const bool corner = (x < kCorner || x >= kSide - kCorner) && (y < kCorner || y >= kSide - kCorner);
        wxColour c = corner ? *wxBLACK : kFrameColour[f];
        if ((x == 0 && y == 0) || (x == kMiddle && y == kMiddle))
          c = res::KeyColour();
        img.SetRGB(f * kSide + x, y, c.Red(), c.Green(), c.Blue());
      }
  return img;
}

inline void Install() {
  res::AddImageResource(kStripId, Strip(res::kFrameCount));
  res::AddImageResource(kTwoFrameStripId, Strip(2));
}

inline wxColour At(const wxImage& img, int x, int y) {
  return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

} // namespace testart
