// What the web windows' tests share: a loopback site serving the test pages,
// waits that run a real event loop (a page's script call inside a plain
// yield would never be answered), scripts run in a view, and clicks.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <wx/gdicmn.h>

#include "peer_http/http_server.h"

class wxWebView;
class wxWindow;

namespace webtest {

struct Resource {
  std::string type = "text/html; charset=utf-8";
  std::string body;
  std::string disposition; // Content-Disposition, when set
  bool stall = false;      // answered only once released
  bool drop = false;       // the connection closes without an answer
  int status = 200;
};

Resource Page(std::string html);
Resource Attachment(std::string body, std::string disposition);
Resource Dropped(std::string html);
// The page answered with an HTTP status, as a server's error page.
Resource Status(int status, std::string html);

// Pages by path ("/a.html"); a path not listed answers 404.
class Site {
public:
  Site();
  void Put(const std::string& path, Resource resource);
  std::string Url(const std::string& path) const { return m_server.Url(path); }
  peer::HttpServer& Server() { return m_server; }
  int Requests(const std::string& path) const;

private:
  mutable std::mutex m_mutex;
  std::map<std::string, Resource> m_resources;
  peer::HttpServer m_server;
};

// Runs the event loop until cond holds; false when limitMs passed first.
bool RunUntil(const std::function<bool()>& cond, int limitMs = 20000);
void RunFor(int ms);

// The script's value as text ("" on failure); may be called from a test
// body only, never from inside a wait, and never for a script that makes
// its own tab go (the call waits on the view).
std::string Js(wxWebView* view, const std::string& script);

// The middle of the element a selector finds, in screen coordinates;
// (-1, -1) when there is none.
wxPoint ElementOnScreen(wxWebView* view, const std::string& selector);

// A left click at a screen point, then the loop runs a moment.
void ClickAt(const wxPoint& screen);

} // namespace webtest
