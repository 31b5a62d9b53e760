// Our art under its resource ids: sizes the windows rely on, frames in
// strips, and magenta where what lies beneath must show.
#include <gtest/gtest.h>

#include "common/art.h"

namespace {

// Pairs a resource id with the pixel size its bitmap must have.
struct ArtCase {
  int id;
  wxSize size;
};

// The login background's 317 x 240 is the login dialog's client area (211 x 160 dialog units), and
// the settings banner's 401 x 38 is its template rectangle of 267 x 25 units in pixels.
const ArtCase kBitmaps[] = {
    {res::kBmpLoginBackground, {317, 240}}, {res::kBmpTab, {225, 22}},        {res::kBmpTabClose, {60, 12}},
    {res::kBmpScrollRight, {110, 24}},      {res::kBmpScrollLeft, {110, 24}}, {res::kBmpSettingsBanner, {401, 38}},
};

// True only for exact magenta (255, 0, 255); a pixel off by one in any channel is drawn, not
// keyed.
bool IsKey(const wxImage& img, int x, int y) {
  return img.GetRed(x, y) == 255 && img.GetGreen(x, y) == 0 && img.GetBlue(x, y) == 255;
}

} // namespace

TEST(Art, EveryBitmapHasItsSize) {
  for (const auto& a : kBitmaps) {
    const wxBitmap bmp = res::LoadBitmapResource(a.id);
    ASSERT_TRUE(bmp.IsOk()) << a.id;
    EXPECT_EQ(bmp.GetSize(), a.size) << a.id;
  }
}

TEST(Art, ButtonStripsKeyTheirRoundedCorners) {
  for (int id : {res::kBmpTab, res::kBmpScrollLeft, res::kBmpScrollRight}) {
    const wxImage img = res::LoadImageResource(id);
    // Integer division: every frame has the same width, and any leftover columns at the right
    // belong to no frame.
    const int frameWidth = img.GetWidth() / res::kFrameCount;
    for (int f = 0; f < res::kFrameCount; ++f) {
      // Each frame's top-left pixel must be keyed so its rounded corner shows what lies beneath,
      // while the frame's centre must be solid.
      EXPECT_TRUE(IsKey(img, f * frameWidth, 0)) << id << " frame " << f;
      EXPECT_FALSE(IsKey(img, f * frameWidth + frameWidth / 2, img.GetHeight() / 2)) << id << " frame " << f;
    }
  }
}

TEST(Art, LoginBackgroundLetsTheDialogShowBelowItsBanner) {
  const wxImage img = res::LoadImageResource(res::kBmpLoginBackground);
  // Inside the banner at the top the art is solid; lower down, at (150, 200), it is keyed so the
  // dialog's own controls show through.
  EXPECT_FALSE(IsKey(img, 150, 20));
  EXPECT_TRUE(IsKey(img, 150, 200));
}

TEST(Art, IconsUnderTheirIds) {
  EXPECT_EQ(res::LoadIconResource(res::kIconApp).GetIconCount(), 3u);
  const wxIconBundle small = res::LoadIconResource(res::kIconSmall);
  ASSERT_EQ(small.GetIconCount(), 1u);
  EXPECT_EQ(small.GetIconByIndex(0).GetWidth(), 16);
}

// For the first checks to hold, 9001 must have no art of its own; removing the added image leaves
// the id unknown again for later tests.
TEST(Art, UnknownIdsHaveNoArtAndTestArtCanBeAdded) {
  constexpr int kTestId = 9001;
  EXPECT_FALSE(res::LoadBitmapResource(kTestId).IsOk());
  EXPECT_TRUE(res::LoadIconResource(kTestId).IsEmpty());
  res::AddImageResource(kTestId, wxImage(3, 2));
  EXPECT_EQ(res::LoadBitmapResource(kTestId).GetSize(), wxSize(3, 2));
  res::RemoveImageResource(kTestId);
  EXPECT_FALSE(res::LoadBitmapResource(kTestId).IsOk());
}
