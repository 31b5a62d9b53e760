// Our own art, drawn pixel by pixel so that every build shows the same thing.
#include "common/art.h"

#include <cmath>
#include <map>
#include <mutex>

namespace res {

namespace {

struct Rgb {
  unsigned char r, g, b;
};

// The magenta the header names as see-through.
constexpr Rgb kKey{255, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBorder{0x8f, 0xa3, 0xb8};
constexpr Rgb kGlyph{0x4a, 0x55, 0x63};
constexpr Rgb kGlyphDisabled{0xb8, 0xbd, 0xc4};
constexpr Rgb kDeepBlue{0x1f, 0x4e, 0x8c};
constexpr Rgb kLightBlue{0x3c, 0x7d, 0xc4};

// Top and bottom colours of a button face in each frame: normal, pressed,
// disabled, hover, default (or selected, for tabs).
constexpr Rgb kFaceTop[kFrameCount] = {
    {0xf4, 0xf6, 0xf9}, {0xc8, 0xd2, 0xde}, {0xee, 0xee, 0xee}, {0xea, 0xf3, 0xfd}, {0xff, 0xff, 0xff}};
constexpr Rgb kFaceBottom[kFrameCount] = {
    {0xdd, 0xe3, 0xea}, {0xb5, 0xc1, 0xcf}, {0xee, 0xee, 0xee}, {0xcf, 0xe3, 0xf8}, {0xf7, 0xf9, 0xfb}};

constexpr int kLoginWidth = 317;
constexpr int kLoginHeight = 240;
constexpr int kLoginBannerHeight = 80;

// Blends a toward b by t in each channel, rounding: Mix of 0 and 255 at 0.35 gives lround(89.25) =
// 89.
Rgb Mix(Rgb a, Rgb b, double t) {
  auto m = [t](unsigned char x, unsigned char y) { return static_cast<unsigned char>(std::lround(x + (y - x) * t)); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Pixels outside the image are skipped, so the drawing helpers may run past the edges.
void Put(wxImage& img, int x, int y, Rgb c) {
  if (x >= 0 && y >= 0 && x < img.GetWidth() && y < img.GetHeight())
    img.SetRGB(x, y, c.r, c.g, c.b);
}

void Fill(wxImage& img, int x0, int y0, int w, int h, Rgb c) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      Put(img, x, y, c);
}

// t runs from 0 on the top row to 1 on the bottom row, and a one-row band is all top colour; with
// h = 22, row 11 gets t = 11/21.
void Gradient(wxImage& img, int x0, int y0, int w, int h, Rgb top, Rgb bottom) {
  for (int y = 0; y < h; ++y)
    Fill(img, x0, y0 + y, w, 1, Mix(top, bottom, h > 1 ? double(y) / (h - 1) : 0.0));
}

// Rounds the corners of a w x h box at x0 by keying out the pixels beyond
// radius r.
void KeyCorners(wxImage& img, int x0, int w, int h, int r, bool bottomToo) {
  for (int y = 0; y < r; ++y)
    for (int x = 0; x < r; ++x) {
      // Measured from the pixel's centre to the corner circle's centre at (r, r): with r = 3,
      // pixel (0, 0) lies 2.5 away each way, 12.5 > 9, so it is keyed; (1, 0) gives 8.5 and stays.
      const double dx = r - x - 0.5, dy = r - y - 0.5;
      if (dx * dx + dy * dy <= r * r)
        continue;
      // Rows count from the image top, which suits strips whose frames sit side by side in one
      // row.
      Put(img, x0 + x, y, kKey);
      Put(img, x0 + w - 1 - x, y, kKey);
      if (bottomToo) {
        Put(img, x0 + x, h - 1 - y, kKey);
        Put(img, x0 + w - 1 - x, h - 1 - y, kKey);
      }
    }
}

void Outline(wxImage& img, int x0, int w, int h, Rgb c, bool bottom) {
  Fill(img, x0, 0, w, 1, c);
  Fill(img, x0, 0, 1, h, c);
  Fill(img, x0 + w - 1, 0, 1, h, c);
  if (bottom)
    Fill(img, x0, h - 1, w, 1, c);
}

wxImage TabStrip() {
  constexpr int kW = 45, kH = 22, kRadius = 3;
  // Frame f starts at x = f * 45, in the order of kFaceTop.
  wxImage img(kW * kFrameCount, kH);
  for (int f = 0; f < kFrameCount; ++f) {
    const int x0 = f * kW;
    Gradient(img, x0, 0, kW, kH, kFaceTop[f], kFaceBottom[f]);
    // The selected tab opens into the page below it.
    Outline(img, x0, kW, kH, kBorder, f != 4);
    KeyCorners(img, x0, kW, kH, kRadius, false);
  }
  return img;
}

wxImage CloseStrip() {
  constexpr int kSide = 12;
  const Rgb cross[kFrameCount] = {kGlyph, kWhite, kGlyphDisabled, kWhite, kGlyph};
  wxImage img(kSide * kFrameCount, kSide);
  // The strip starts all see-through; only the cross and the red pads are drawn on it.
  Fill(img, 0, 0, img.GetWidth(), kSide, kKey);
  for (int f = 0; f < kFrameCount; ++f) {
    const int x0 = f * kSide;
    // The pressed frame (darker red) and the hover frame get a rounded red pad behind a white
    // cross.
    if (f == 1 || f == 3) {
      Fill(img, x0 + 1, 1, kSide - 2, kSide - 2, f == 1 ? Rgb{0xa0, 0x10, 0x10} : Rgb{0xd0, 0x30, 0x30});
      KeyCorners(img, x0, kSide, kSide, 2, true);
    }
    // Two diagonals, each two pixels wide, over rows 3 to 8, forming the X.
    for (int i = 3; i <= 8; ++i) {
      Put(img, x0 + i, i, cross[f]);
      Put(img, x0 + i + 1, i, cross[f]);
      Put(img, x0 + kSide - 1 - i, i, cross[f]);
      Put(img, x0 + kSide - 2 - i, i, cross[f]);
    }
  }
  return img;
}

wxImage ScrollStrip(bool right) {
  constexpr int kW = 22, kH = 24, kArrow = 4;
  wxImage img(kW * kFrameCount, kH);
  for (int f = 0; f < kFrameCount; ++f) {
    const int x0 = f * kW;
    Gradient(img, x0, 0, kW, kH, kFaceTop[f], kFaceBottom[f]);
    Outline(img, x0, kW, kH, kBorder, true);
    KeyCorners(img, x0, kW, kH, 3, true);
    const Rgb glyph = f == 2 ? kGlyphDisabled : kGlyph;
    // The pressed frame's arrow moves one pixel right and down, so the button looks pushed in.
    const int cx = x0 + kW / 2 + (f == 1 ? 1 : 0), cy = kH / 2 + (f == 1 ? 1 : 0);
    for (int i = 0; i < kArrow; ++i) {
      // Column i is 2 * (4 - i) pixels tall, 8 down to 2; for the right arrow the tallest column
      // is at the left, so the tip points right, and the left arrow mirrors it.
      const int x = right ? cx - kArrow / 2 + i : cx + kArrow / 2 - i;
      Fill(img, x, cy - (kArrow - i), 1, 2 * (kArrow - i), glyph);
    }
  }
  return img;
}

// Light sine lines across a band, for the banners.
void Waves(wxImage& img, int w, int h, int lines) {
  for (int l = 0; l < lines; ++l)
    for (int x = 0; x < w; ++x) {
      // Line l sits at 55% plus 12% per line of the band height and swings by 15% of it; points
      // falling outside the band are skipped.
      const double y = h * (0.55 + 0.12 * l) + h * 0.15 * std::sin(x / 37.0 + l * 1.3);
      const int yi = static_cast<int>(y);
      unsigned char r, g, b;
      if (yi < 0 || yi >= h)
        continue;
      r = img.GetRed(x, yi), g = img.GetGreen(x, yi), b = img.GetBlue(x, yi);
      // Each point is lightened 35% toward white from the colour already beneath it.
      Put(img, x, yi, Mix({r, g, b}, kWhite, 0.35));
    }
}

wxImage LoginBackground() {
  wxImage img(kLoginWidth, kLoginHeight);
  // Everything below the banner stays key colour, so the dialog beneath shows through there.
  Fill(img, 0, 0, kLoginWidth, kLoginHeight, kKey);
  Gradient(img, 0, 0, kLoginWidth, kLoginBannerHeight, kDeepBlue, kLightBlue);
  Waves(img, kLoginWidth, kLoginBannerHeight, 3);
  // A round emblem at the left of the banner.
  constexpr int kCx = 40, kCy = 38, kR = 22;
  for (int y = kCy - kR; y <= kCy + kR; ++y)
    for (int x = kCx - kR; x <= kCx + kR; ++x) {
      // Distance from each pixel's centre: a white ring from radius 18 to 22, and a pale disc
      // within radius 13.
      const double d = std::hypot(x - kCx + 0.5, y - kCy + 0.5);
      if (d <= kR && d >= kR - 4)
        Put(img, x, y, kWhite);
      if (d <= kR - 9)
        Put(img, x, y, Mix(kWhite, kLightBlue, 0.25));
    }
  // A two-row line at rows 80 and 81, just under the banner.
  Fill(img, 0, kLoginBannerHeight, kLoginWidth, 2, kLightBlue);
  return img;
}

wxImage SettingsBanner() {
  constexpr int kW = 401, kH = 38;
  wxImage img(kW, kH);
  Gradient(img, 0, 0, kW, kH, kLightBlue, kDeepBlue);
  Waves(img, kW, kH, 2);
  Fill(img, 0, kH - 1, kW, 1, kBorder);
  return img;
}

// A headset on a rounded blue square; outside the square is transparent.
wxImage AppIcon(int side) {
  wxImage img(side, side);
  img.InitAlpha();
  // Shapes are laid out for 32 pixels and scaled by s, so a 16-pixel icon gets them at half size
  // and a 48-pixel one at one and a half.
  const double s = side / 32.0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      img.SetAlpha(x, y, 255);
      Put(img, x, y, Mix(kLightBlue, kDeepBlue, double(y) / side));
      const double cx = side / 2.0, cy = side * 0.56;
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // The band is the upper half of a ring around (cx, cy); the ears are two bars, 5.2 s wide,
      // on either side.
      const bool band = y + 0.5 < cy && d <= 10.5 * s && d >= 8 * s;
      const bool ear = y + 0.5 >= cy - 1 * s && y + 0.5 <= cy + 7 * s &&
                       (std::abs(x + 0.5 - (cx - 9.2 * s)) <= 2.6 * s || std::abs(x + 0.5 - (cx + 9.2 * s)) <= 2.6 * s);
      if (band || ear)
        Put(img, x, y, kWhite);
    }
  // Corner radius grows with size: 2 for 16, 5 for 32 and 8 for 48 pixels; corners are cleared
  // through alpha, not the key colour.
  const int r = std::max(2, side / 6);
  for (int y = 0; y < r; ++y)
    for (int x = 0; x < r; ++x) {
      const double dx = r - x - 0.5, dy = r - y - 0.5;
      if (dx * dx + dy * dy <= r * r)
        continue;
      for (auto [px, py] : {std::pair{x, y}, {side - 1 - x, y}, {x, side - 1 - y}, {side - 1 - x, side - 1 - y}})
        img.SetAlpha(px, py, 0);
    }
  return img;
}

struct Store {
  std::mutex lock;
  std::map<int, wxImage> images;
  bool builtIn = false;
};

Store& TheStore() {
  // Built once, under the lock, by the first caller; builtIn stays true, so art removed later is
  // not drawn again.
  static Store store;
  std::lock_guard<std::mutex> guard(store.lock);
  if (!store.builtIn) {
    store.builtIn = true;
    store.images[kBmpLoginBackground] = LoginBackground();
    store.images[kBmpTab] = TabStrip();
    store.images[kBmpTabClose] = CloseStrip();
    store.images[kBmpScrollRight] = ScrollStrip(true);
    store.images[kBmpScrollLeft] = ScrollStrip(false);
    store.images[kBmpSettingsBanner] = SettingsBanner();
  }
  // Returned with the lock released; callers take it again for their own access.
  return store;
}

constexpr int kIconSides[] = {16, 32, 48};

} // namespace

wxImage LoadImageResource(int id) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.lock);
  const auto it = store.images.find(id);
  // A copy, so callers may draw on it without changing the stored art; an unknown id gives an
  // invalid image.
  return it == store.images.end() ? wxImage() : it->second.Copy();
}

wxBitmap LoadBitmapResource(int id) {
  const wxImage image = LoadImageResource(id);
  return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxIconBundle LoadIconResource(int id) {
  wxIconBundle bundle;
  if (id != kIconApp && id != kIconSmall)
    return bundle;
  // Icons are drawn fresh on each call and not stored: kIconApp gets all three sizes, kIconSmall
  // only 16.
  for (int side : kIconSides) {
    if (id == kIconSmall && side != 16)
      continue;
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(AppIcon(side)));
    bundle.AddIcon(icon);
  }
  return bundle;
}

void AddImageResource(int id, const wxImage& image) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.lock);
  // Replaces whatever was under the id, the drawn art included.
  store.images[id] = image.Copy();
}

void RemoveImageResource(int id) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.lock);
  store.images.erase(id);
}

} // namespace res
