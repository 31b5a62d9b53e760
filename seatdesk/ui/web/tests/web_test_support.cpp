// Web window test support.
#include "web_test_support.h"

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

namespace webtest {

namespace {

constexpr int kPollMs = 5;

// Views uncomposited, as the desktop's shell makes them: a composited view
// is not repainted where the X server exposes it. Read when the first web
// view is made; set before main, so before the toolkit's threads, which may
// read the environment while setenv changes it.
bool SetWebKitEnvironment() {
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  return true;
}
const bool g_webKitEnvironment = SetWebKitEnvironment();

} // namespace

Resource Page(std::string html) {
  Resource r;
  r.body = std::move(html);
  return r;
}

Resource Attachment(std::string body, std::string disposition) {
  Resource r;
  r.type = "application/octet-stream";
  r.body = std::move(body);
  r.disposition = std::move(disposition);
  return r;
}

Resource Dropped(std::string html) {
  Resource r = Page(std::move(html));
  r.drop = true;
  return r;
}

Resource Status(int status, std::string html) {
  Resource r = Page(std::move(html));
  r.status = status;
  return r;
}

Site::Site()
    : m_server([this](const peer::HttpRequest& request) {
        peer::HttpResponse response;
        std::string path = request.target.substr(0, request.target.find('?'));
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_resources.find(path);
        if (it == m_resources.end()) {
          response.status = 404;
          response.body = "not here";
          return response;
        }
        response.headers.emplace_back("Content-Type", it->second.type);
        response.headers.emplace_back("Cache-Control", "no-store");
        if (!it->second.disposition.empty())
          response.headers.emplace_back("Content-Disposition", it->second.disposition);
        response.status = it->second.status;
        response.body = it->second.body;
        if (it->second.drop)
          response.action = peer::HttpResponse::e_close;
        if (it->second.stall)
          response.action = peer::HttpResponse::e_stall;
        return response;
      }) {
  m_server.Start();
}

void Site::Put(const std::string& path, Resource resource) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_resources[path] = std::move(resource);
}

int Site::Requests(const std::string& path) const {
  int n = 0;
  for (const auto& request : m_server.GetRequests())
    n += request.target.substr(0, request.target.find('?')) == path;
  return n;
}

bool RunUntil(const std::function<bool()>& cond, int limitMs) {
  if (cond())
    return true;
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  bool met = false;
  wxStopWatch watch;
  wxTimer poll;
  // Re-armed after each look, never periodic: a look slower than the period
  // (a screen grab) would keep the timer always due and starve GTK's paint,
  // which runs below timers, so the screen would never change meanwhile.
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (cond())
      met = true;
    if (met || watch.Time() > limitMs)
      loop.ScheduleExit();
    else
      poll.StartOnce(kPollMs);
  });
  poll.StartOnce(kPollMs);
  loop.Run();
  poll.Stop();
  return met || cond();
}

void RunFor(int ms) {
  wxStopWatch watch;
  RunUntil([&] { return watch.Time() >= ms; }, ms + 1000);
}

std::string Js(wxWebView* view, const std::string& script) {
  wxString out;
  if (!view || !view->RunScript(wxString::FromUTF8(script), &out))
    return {};
  return std::string(out.utf8_str());
}

wxPoint ElementOnScreen(wxWebView* view, const std::string& selector) {
  const std::string text = Js(view, "(function(){var e=document.querySelector('" + selector +
                                        "');if(!e)return '';var r=e.getBoundingClientRect();"
                                        "return Math.round(r.left+r.width/2)+' '+Math.round(r.top+r.height/2);})()");
  std::istringstream in(text);
  int x = -1, y = -1;
  if (!(in >> x >> y))
    return {-1, -1};
  return view->ClientToScreen(wxPoint(x, y));
}

void ClickAt(const wxPoint& screen) {
  wxUIActionSimulator sim;
  sim.MouseMove(screen);
  RunFor(50);
  sim.MouseClick();
  RunFor(50);
}

} // namespace webtest
