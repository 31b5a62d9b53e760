// Window tests' view of the screen: what a window shows as an image, saved as
// a PNG in the build tree for a person to look at.
#pragma once

#include <cstddef>
#include <string>

#include <wx/image.h>

class wxColour;
class wxWindow;

namespace uitest {

// Lets the window finish painting, then takes what its client area shows on
// the screen (a child is cut from its top-level window). Invalid on failure.
wxImage Capture(wxWindow* window);

// Capture, saved as <build tree>/seatdesk/ui/shots/<name>.png; the path, or
// "" on failure.
std::string SaveShot(wxWindow* window, const std::string& name);

// An image saved as SaveShot saves one; the path, or "" on failure.
std::string SaveImage(const wxImage& image, const std::string& name);

// How many pixels of image are exactly colour; 0 for an invalid image.
size_t PixelsOf(const wxImage& image, const wxColour& colour);
// How many pixels of two same-sized images differ; size_t(-1) when either is
// invalid or their sizes differ.
size_t DifferentPixels(const wxImage& a, const wxImage& b);

} // namespace uitest
