// Plain values of the rich-text link control's layout, free of any window
// toolkit: colours as the window system stores them, a font description,
// sizes and rectangles in pixels.
#pragma once

#include <cstdint>
#include <string>

// 0x00BBGGRR: red in the low byte.
using ColorRef = std::uint32_t;
constexpr ColorRef Rgb(int r, int g, int b) {
  return static_cast<ColorRef>(r & 0xFF) | static_cast<ColorRef>(g & 0xFF) << 8 |
         static_cast<ColorRef>(b & 0xFF) << 16;
}
constexpr int RedOf(ColorRef c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(ColorRef c) { return static_cast<int>(c >> 8 & 0xFF); }
constexpr int BlueOf(ColorRef c) { return static_cast<int>(c >> 16 & 0xFF); }

struct LinkFont {
  static constexpr int kNormal = 400;
  static constexpr int kBold = 700;
  std::wstring face; // empty: the control's own
  int height = 0;    // pixels; 0: the control's own
  int weight = kNormal;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  bool operator==(const LinkFont&) const = default;
};

struct LinkSize {
  int width = 0;
  int height = 0;
  bool operator==(const LinkSize&) const = default;
};

// Right and bottom lie just outside.
struct LinkRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const LinkRect&) const = default;
};

// What the layout measures text with: the window's fonts, or a fake.
class ITextMeasurer {
public:
  virtual ~ITextMeasurer() = default;
  virtual LinkSize Measure(const LinkFont& font, const std::wstring& text) = 0;
};
