// Window tests' view of the screen: what a window shows as an image, saved as
// a PNG in the build tree for a person to look at.
#pragma once

#include <string>

#include <wx/image.h>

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

} // namespace uitest
