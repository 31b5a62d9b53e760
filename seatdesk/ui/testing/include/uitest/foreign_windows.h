// Another program's top-level windows on the test's X display, as a person
// sees them: found by title and size, where they are on the screen, and asked
// to close as a window manager's close button asks; and what the screen
// shows. No window manager runs on
// the test's X server, so a window's rectangle is its client area.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/image.h>

namespace uitest {

struct ForeignWindow {
  unsigned long id = 0; // the X window
  std::string title;    // UTF-8
  wxRect rect;          // on the screen
};

// The shown top-level windows, bottom first.
std::vector<ForeignWindow> ShownTopLevels();

// The topmost shown top-level window whose title starts with `title` and, when
// given, whose size is `size`.
std::optional<ForeignWindow> FindShown(const std::string& title, const wxSize& size = wxDefaultSize);

// Sends the window the WM_DELETE_WINDOW request; false when the display or
// the window is gone.
bool RequestClose(const ForeignWindow& window);

// What the screen shows inside `area` (screen coordinates), read from the X
// server as it is now; invalid on failure.
wxImage ScreenImage(const wxRect& area);

// Where each top-level window was when it was mapped (shown), from the X
// server's own notices since the watch began: a window shown in one place
// and moved at once is caught even when no look at the screen would be.
// Titles are left empty.
class MapWatch {
public:
  MapWatch();
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // Every mapping seen so far, in order.
  std::vector<ForeignWindow> Mapped();

private:
  struct Connection;
  std::unique_ptr<Connection> m_connection;
  std::map<unsigned long, wxRect> m_places;
  std::vector<ForeignWindow> m_mapped;
};

} // namespace uitest
