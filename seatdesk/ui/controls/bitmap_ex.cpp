// Bitmap drawing: the key colour becomes a mask, scaling is nearest-pixel so
// that no blended key colour ever reaches the screen.
#include "controls/bitmap_ex.h"

#include <wx/dcmemory.h>
#include <wx/image.h>

#include "common/art.h"

namespace {

// The part of bmp at (sx, sy), clipped to the bitmap; invalid when nothing
// of it lies inside.
wxRect SourcePart(const wxBitmap& bmp, int sx, int sy, int w, int h) {
  // Clips the requested part to the bitmap; for example (40, 0, 10, 5) on a 45 x 22 bitmap becomes
  // (40, 0, 5, 5).
  return wxRect(sx, sy, w, h).Intersect(wxRect(0, 0, bmp.GetWidth(), bmp.GetHeight()));
}

// Takes the image by value, so rescaling never touches the caller's copy; nearest-pixel scaling
// keeps every key pixel exactly the key colour, so the mask still catches it.
void DrawKeyed(wxDC& dc, wxImage image, int x, int y, int width, int height, const wxColour& key) {
  if (image.GetWidth() != width || image.GetHeight() != height)
    image.Rescale(width, height, wxIMAGE_QUALITY_NEAREST);
  image.SetMaskColour(key.Red(), key.Green(), key.Blue());
  dc.DrawBitmap(wxBitmap(image), x, y, true);
}

} // namespace

int CBitmapEx::LoadResource(int id) {
  const wxBitmap bitmap = res::LoadBitmapResource(id);
  if (!bitmap.IsOk())
    return 0;
  // On failure the bitmap and remembered id stay as they were.
  wxBitmap::operator=(bitmap);
  m_resourceId = id;
  return 1;
}

wxSize CBitmapEx::GetSize() const { return IsOk() ? wxSize(GetWidth(), GetHeight()) : wxSize(0, 0); }

int CBitmapEx::Draw(wxDC* dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh) {
  if (!dc || !IsOk())
    return 0;
  wxMemoryDC source(*this);
  // Either source size zero selects the unscaled copy.
  if (sw != 0 && sh != 0)
    dc->StretchBlit(x, y, width, height, &source, sx, sy, sw, sh);
  else
    dc->Blit(x, y, width, height, &source, sx, sy);
  return 1;
}

int CBitmapEx::DrawTransparent(wxDC* dc, int x, int y, int width, int height, const wxColour& key, int sx, int sy) {
  if (!dc || !IsOk())
    return 0;
  const wxRect part = SourcePart(*this, sx, sy, width, height);
  if (part.IsEmpty())
    return 1;
  // The destination moves by as much as the source was clipped: a source x of -3 clips to 0 and
  // draws at x + 3, so the visible pixels land where they would have unclipped.
  DrawKeyed(*dc, ConvertToImage().GetSubImage(part), x + part.x - sx, y + part.y - sy, part.width, part.height, key);
  return 1;
}

int CBitmapEx::DrawTransparentStretched(wxDC* dc, int x, int y, int width, int height, const wxColour& key, int sx,
                                        int sy, int sw, int sh) {
  if (!dc || !IsOk())
    return 0;
  const wxRect part = SourcePart(*this, sx, sy, sw, sh);
  if (part.IsEmpty() || width <= 0 || height <= 0)
    return 1;
  // A working copy of the part lets PrepareImage change pixels without altering this bitmap.
  wxBitmap working(part.width, part.height);
  {
    wxMemoryDC work(working);
    wxMemoryDC source(*this);
    work.Blit(0, 0, part.width, part.height, &source, part.x, part.y);
    // The memory contexts close at the end of this block, so working is no longer selected into
    // one when it is converted below.
    PrepareImage(work, 0, 0, part.width, part.height);
  }
  // The whole clipped part is scaled to width x height at (x, y), with no shift for clipping.
  DrawKeyed(*dc, working.ConvertToImage(), x, y, width, height, key);
  return 1;
}

void CBitmapEx::PrepareImage(wxDC&, int, int, int, int) {}
