// Screenshots of windows under the headless X server.
#include "uitest/window_shot.h"

#include <filesystem>

#include <wx/colour.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/imagpng.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "uitest/ui_wait.h"

namespace uitest {

namespace {
// Long enough for the X server to map, expose and paint a new window.
constexpr int kSettleMs = 150;
} // namespace

// Returns an empty image when the window is null, has no top-level parent, has a zero-size client
// area, or the copy fails. Otherwise it copies the whole client area of the top-level window and,
// for a child, crops out the child's client rectangle.
wxImage Capture(wxWindow* window) {
  if (!window)
    return wxImage();
  wxWindow* top = wxGetTopLevelParent(window);
  if (!top)
    return wxImage();
  // Refresh and Update queue and run the paint, and Pump gives the X server time to show it, so
  // the copy reads drawn pixels and not a blank window.
  window->Refresh();
  window->Update();
  Pump(kSettleMs);
  const wxSize topSize = top->GetClientSize();
  if (topSize.x <= 0 || topSize.y <= 0)
    return wxImage();
  // The block ends both device contexts before ConvertToImage, so the memory DC no longer holds
  // the bitmap when it is converted.
  wxBitmap shot(topSize);
  {
    wxClientDC screen(top);
    wxMemoryDC memory(shot);
    if (!memory.Blit(0, 0, topSize.x, topSize.y, &screen, 0, 0))
      return wxImage();
  }
  wxImage image = shot.ConvertToImage();
  if (window == top)
    return image;
  // The child's client origin goes to screen coordinates and back into the top window's client
  // coordinates. For example, a 100x50 child at (10,20) gives the area (10,20,100,50); the
  // intersection cuts off any part outside the top window's client area.
  const wxPoint origin = top->ScreenToClient(window->ClientToScreen(wxPoint(0, 0)));
  const wxRect area = wxRect(origin, window->GetClientSize()).Intersect(wxRect(topSize));
  return area.IsEmpty() ? wxImage() : image.GetSubImage(area);
}

// Returns the written path, or an empty string when the image is not valid or the PNG cannot be
// written. The folder comes from the build, and the PNG handler is registered on first use.
std::string SaveImage(const wxImage& image, const std::string& name) {
  if (!image.IsOk())
    return "";
  const std::filesystem::path dir(SEATDESK_UI_SHOT_DIR);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
    wxImage::AddHandler(new wxPNGHandler);
  // A failure to create the folder is not reported here; it surfaces as SaveFile failing and the
  // empty return.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string path = (dir / (name + ".png")).string();
  return image.SaveFile(path, wxBITMAP_TYPE_PNG) ? path : "";
}

// A failed capture gives an image that is not valid, so SaveShot then returns an empty string.
std::string SaveShot(wxWindow* window, const std::string& name) { return SaveImage(Capture(window), name); }

// Counts the pixels whose red, green and blue all equal the colour exactly; alpha is ignored. An
// image that is not valid counts 0.
size_t PixelsOf(const wxImage& image, const wxColour& colour) {
  if (!image.IsOk())
    return 0;
  const unsigned char* p = image.GetData();
  size_t n = 0;
  for (size_t i = 0, end = size_t(image.GetWidth()) * image.GetHeight() * 3; i < end; i += 3)
    n += p[i] == colour.Red() && p[i + 1] == colour.Green() && p[i + 2] == colour.Blue();
  return n;
}

// Returns size_t(-1) when either image is not valid or the sizes differ, so a size mismatch is
// never mistaken for a small difference. Otherwise it counts the pixels that differ in any
// channel; two 2x2 images differing only in one pixel's blue give 1.
size_t DifferentPixels(const wxImage& a, const wxImage& b) {
  if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
    return size_t(-1);
  const unsigned char* p = a.GetData();
  const unsigned char* q = b.GetData();
  size_t differ = 0;
  for (size_t i = 0, end = size_t(a.GetWidth()) * a.GetHeight() * 3; i < end; i += 3)
    differ += p[i] != q[i] || p[i + 1] != q[i + 1] || p[i + 2] != q[i + 2];
  return differ;
}

} // namespace uitest
