// Another program's windows through Xlib, on a connection of our own so that
// the toolkit's is never disturbed.
#include "uitest/foreign_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace uitest {

namespace {

// Closes the display on every return path of the function that opened it, the early returns
// included.
struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

// Titles are short; a longer property is cut here.
constexpr long kTitleLongs = 256;

// Prefers the UTF-8 _NET_WM_NAME property (format 8) and falls back to the older WM_NAME through
// XFetchName. Returns "" when neither is set. At most kTitleLongs 32-bit units (1024 bytes) are
// read, so a longer title comes back cut.
std::string Title(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netName, 0, kTitleLongs, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 8)
    title.assign(reinterpret_cast<const char*>(data), count);
  // The property buffer is freed even when the type or format did not match and the title stayed
  // empty.
  if (data)
    XFree(data);
  if (!title.empty())
    return title;
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name)
    title = name;
  if (name)
    XFree(name);
  return title;
}

} // namespace

// Opens its own connection for each call. XQueryTree lists the root's children in stacking order,
// bottom first. Windows that are unmapped, or whose attributes cannot be read, are skipped.
std::vector<ForeignWindow> ShownTopLevels() {
  std::vector<ForeignWindow> shown;
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display)
    return shown;
  const Window root = DefaultRootWindow(display.get());
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display.get(), root, &rootReturn, &parent, &children, &count))
    return shown;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display.get(), children[i], &attributes) || attributes.map_state != IsViewable)
      continue;
    int x = 0, y = 0;
    Window child = 0;
    // Converts the window's origin to root coordinates. With no window manager, this is where its
    // client area sits on the screen.
    XTranslateCoordinates(display.get(), children[i], root, 0, 0, &x, &y, &child);
    shown.push_back({children[i], Title(display.get(), children[i]), wxRect(x, y, attributes.width, attributes.height)});
  }
  if (children)
    XFree(children);
  return shown;
}

// Walks the list from its end, so the topmost match wins. The title only needs to start with
// `title`, and wxDefaultSize accepts any size.
std::optional<ForeignWindow> FindShown(const std::string& title, const wxSize& size) {
  const auto shown = ShownTopLevels();
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    if (it->title.rfind(title, 0) != 0)
      continue;
    if (size != wxDefaultSize && it->rect.GetSize() != size)
      continue;
    return *it;
  }
  return std::nullopt;
}

bool RequestClose(const ForeignWindow& window) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display)
    return false;
  // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW and CurrentTime, as a window manager's
  // close button sends. The window itself decides whether to close.
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = Window(window.id);
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display.get(), Window(window.id), False, NoEventMask, &event) != 0;
  // Flushes the event to the server before the connection closes with the DisplayPtr; otherwise it
  // could stay unsent in the output buffer.
  XSync(display.get(), False);
  return sent;
}

wxImage ScreenImage(const wxRect& area) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display)
    return wxImage();
  const Screen* screen = DefaultScreenOfDisplay(display.get());
  // The area is clipped to the screen so that XGetImage reads only inside the root window. An area
  // wholly off screen gives an invalid image.
  const wxRect shown = area.Intersect(wxRect(0, 0, WidthOfScreen(screen), HeightOfScreen(screen)));
  if (shown.IsEmpty())
    return wxImage();
  XImage* grabbed = XGetImage(display.get(), DefaultRootWindow(display.get()), shown.x, shown.y, unsigned(shown.width),
                              unsigned(shown.height), AllPlanes, ZPixmap);
  if (!grabbed)
    return wxImage();
  wxImage image(shown.width, shown.height);
  // Channel positions from the visual's masks: any true-colour depth.
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    if (!mask)
      return static_cast<unsigned char>(0);
    int shift = 0;
    // Ends because mask is nonzero here; a zero mask has already returned 0.
    while (!((mask >> shift) & 1))
      ++shift;
    const unsigned long bits = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / bits);
  };
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      const unsigned long pixel = XGetPixel(grabbed, x, y);
      image.SetRGB(x, y, channel(pixel, grabbed->red_mask), channel(pixel, grabbed->green_mask),
                   channel(pixel, grabbed->blue_mask));
    }
  XDestroyImage(grabbed);
  return image;
}

struct MapWatch::Connection {
  DisplayPtr display;
};

// Subscribes to SubstructureNotify on the root, so create, configure and map notices for top-level
// windows queue on this connection. XSync makes the subscription take effect before the
// constructor returns. Without a display, Mapped always returns an empty list.
MapWatch::MapWatch() : m_connection(std::make_unique<Connection>()) {
  m_connection->display.reset(XOpenDisplay(nullptr));
  if (Display* display = m_connection->display.get()) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
  }
}

MapWatch::~MapWatch() = default;

// Drains the queued notices and tracks each window's latest place from create and configure
// notices. Returns every mapping since construction, not only the new ones; neither m_places nor
// m_mapped is ever cleared.
std::vector<ForeignWindow> MapWatch::Mapped() {
  Display* display = m_connection->display.get();
  if (display) {
    // Makes sure every notice the server has produced so far is already queued before XPending
    // counts it.
    XSync(display, False);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      switch (event.type) {
      case CreateNotify:
        m_places[event.xcreatewindow.window] = wxRect(event.xcreatewindow.x, event.xcreatewindow.y,
                                                      event.xcreatewindow.width, event.xcreatewindow.height);
        break;
      case ConfigureNotify:
        m_places[event.xconfigure.window] =
            wxRect(event.xconfigure.x, event.xconfigure.y, event.xconfigure.width, event.xconfigure.height);
        break;
      case MapNotify:
        // Not asked of the server: the window may be gone by now. One made
        // before the watch has an empty place.
        m_mapped.push_back({event.xmap.window, "", m_places[event.xmap.window]});
        break;
      default:
        break;
      }
    }
  }
  return m_mapped;
}

} // namespace uitest
