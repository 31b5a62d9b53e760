// The web pages page on real WebKitGTK, its pages served by a loopback HTTP
// site: tabs opened, re-used and closed by web commands, page scripts and
// links reaching the desktop, downloads, back and forward, and what a
// person sees.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/popupwin.h>
#include <wx/stopwatch.h>
#include <wx/webview.h>

#include "cmd/cmd.h"
#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "cmd/web_ctrl_msg.h"
#include "cmd/web_msg.h"
#include "env/env.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "runtime/trace.h"
#include "uitest/foreign_windows.h"
#include "uitest/window_shot.h"
#include "user/user.h"
#include "web/page_web.h"
#include "web/tab_ctrl.h"
#include "web/web.h"
#include "web_test_support.h"

using webtest::Js;
using webtest::RunUntil;

namespace {

const wxSize kPageSize(826, 445);

// Where downloads go, named before main: the toolkit's threads may read the
// environment, so nothing changes it once they run.
const std::filesystem::path g_downloads = [] {
  auto folder = std::filesystem::temp_directory_path() / ("seatdesk_web_dl_" + std::to_string(::getpid()));
  setenv("XDG_DOWNLOAD_DIR", folder.c_str(), 1);
  return folder;
}();

// Every web message posted on the request queue, as it was posted.
struct Posted {
  int kind;
  std::string text, target, source;
};
class RequestRecorder : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable* source) override {
    auto* queue = dynamic_cast<cmd::IRequestQueue*>(source);
    if (!queue)
      return;
    std::vector<std::shared_ptr<cmd::ICmd>> commands;
    queue->Fetch(commands);
    for (const auto& c : commands) {
      if (auto web = std::dynamic_pointer_cast<cmd::IWebMsg>(c))
        posted.push_back({web->GetKind(), web->GetText(), web->GetTarget(), web->GetSource()});
    }
  }
  std::vector<Posted> posted;
};

// Counts the agent's notifications.
class AgentWatch : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable*) override { ++notified; }
  int notified = 0;
};

class PageWebTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A wx log box would wait for a click nobody makes.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    qel::env::g_requestQueue = cmd::IRequestQueue::New();
    qel::env::g_responseQueue = cmd::IResponseQueue::New();
    qel::env::g_currentUser = qel::user::IUser::New("1001");
    Observable(qel::env::g_requestQueue.get())->Attach(recorder);
    Observable(qel::env::g_currentUser.get())->Attach(agent);

    frame = new wxFrame(nullptr, wxID_ANY, wxString(L"网页"), wxPoint(0, 0), wxDefaultSize);
    frame->SetClientSize(kPageSize);
    page = new CPageWeb;
    ASSERT_TRUE(page->Create(frame, wxRect(wxPoint(0, 0), kPageSize)));
    frame->Show();
    ASSERT_TRUE(RunUntil([&] { return frame->IsShownOnScreen(); }));
  }
  void TearDown() override {
    frame->Destroy();
    webtest::RunFor(50);
    qel::env::g_currentUser.reset();
    qel::env::g_requestQueue.reset();
    qel::env::g_responseQueue.reset();
  }
  static corvane::IObservable* Observable(pelta::IBase* service) {
    return dynamic_cast<corvane::IObservable*>(service);
  }
  void Open(const std::string& url, const std::string& target = "", int kind = cmd::IWebMsg::e_open) {
    auto msg = cmd::IWebMsg::New();
    msg->SetKind(kind);
    msg->SetText(url);
    msg->SetTarget(target);
    qel::env::g_requestQueue->Post(std::dynamic_pointer_cast<cmd::ICmd>(msg));
  }
  CWeb* Web(int index) { return dynamic_cast<CWeb*>(page->PageAt(index).get()); }
  wxWebView* View(int index) { return Web(index) ? Web(index)->GetView() : nullptr; }
  int Count() { return page->Host().Count(); }
  // Tab index has a document and has been captioned.
  bool Loaded(int index) {
    return Web(index) && Web(index)->GetWebEvent() != 0 &&
           page->GetTabCtrl()->GetTabText(index) != wxString::FromUTF8(WebTabHost::kConnectingCaption);
  }
  bool WaitLoaded(int index) { return RunUntil([&] { return Count() > index && Loaded(index); }); }
  // The page's title may reach the view after its load has been reported.
  bool Captioned(int index, const wxString& caption) {
    return RunUntil([&] { return Count() > index && page->GetTabCtrl()->GetTabText(index) == caption; });
  }
  // The tabs and the page commands so far, for failure messages.
  std::string State() {
    std::string out;
    for (int i = 0; i < Count(); ++i)
      out += "tab " + std::to_string(i) + " event " + std::to_string(Web(i) ? Web(i)->GetWebEvent() : -1) +
             " caption '" + page->GetTabCtrl()->GetTabText(i).utf8_string() + "'; ";
    for (const auto& p : recorder->posted)
      out += (p.kind == cmd::IWebMsg::e_command ? "command '" : "open '") + p.text + "' from " + p.source + "; ";
    return out;
  }
  // Every tab's page has loaded and none is left captioned as connecting.
  bool NoneConnecting() {
    return RunUntil([&] {
      for (int i = 0; i < Count(); ++i) {
        if (!Loaded(i))
          return false;
      }
      return true;
    });
  }
  // Forced, so no page is asked.
  void CloseAll() {
    while (Count() > 0) {
      auto ctrl = cmd::IWebCtrlMsg::New();
      ctrl->SetOp(cmd::IWebCtrlMsg::e_close);
      qel::env::g_requestQueue->Post(std::dynamic_pointer_cast<cmd::ICmd>(ctrl));
      const int before = Count();
      ASSERT_TRUE(RunUntil([&] { return Count() < before; }));
    }
  }
  std::vector<Posted> Commands() {
    std::vector<Posted> out;
    for (const auto& p : recorder->posted)
      if (p.kind == cmd::IWebMsg::e_command)
        out.push_back(p);
    return out;
  }

  webtest::Site site;
  std::shared_ptr<RequestRecorder> recorder = std::make_shared<RequestRecorder>();
  std::shared_ptr<AgentWatch> agent = std::make_shared<AgentWatch>();
  wxFrame* frame = nullptr;
  CPageWeb* page = nullptr;
};

} // namespace

// A page opened while a box holds the window (the calling page of a call
// offered while the exit box is open) leaves the box above the window.
TEST_F(PageWebTest, ANewTabOpenedUnderAModalBoxLeavesTheBoxOnTop) {
  site.Put("/under.html", webtest::Page("<html><head><title>U</title></head><body>下面</body></html>"));
  const wxColour boxColour(0x20, 0x20, 0xc0);
  auto* box = new wxDialog(frame, wxID_ANY, "", wxDefaultPosition, wxSize(120, 60), 0);
  box->SetBackgroundColour(boxColour);
  const auto boxShown = [&] {
    const wxRect where(box->GetScreenPosition(), wxSize(20, 20));
    return uitest::PixelsOf(uitest::ScreenImage(where), boxColour) == size_t(where.width) * where.height;
  };
  bool stillShown = false;
  // Inside the box's own modal loop, as a call offered while the exit box
  // is open.
  box->CallAfter([&] {
    if (RunUntil(boxShown)) {
      Open(site.Url("/under.html"), WebTabHost::kBlankTarget);
      if (WaitLoaded(0)) {
        webtest::RunFor(300);
        EXPECT_NE(uitest::SaveImage(uitest::ScreenImage(frame->GetScreenRect()), "web_tab_opened_under_a_box"), "");
        stillShown = boxShown();
      }
    }
    box->EndModal(wxID_CANCEL);
  });
  box->ShowModal();
  EXPECT_TRUE(stillShown) << "the window came up over the box";
  box->Destroy();
}

// The first tab's view, before its page arrives and while it draws, shows the
// page window's own background, never a flash of white before a dark page.
TEST_F(PageWebTest, ANewTabShowsThePagesBackgroundUntilItsPageHasDrawn) {
  const wxColour own = page->GetBackgroundColour();
  ASSERT_NE(own, *wxWHITE) << "the theme's window colour cannot be told from the browser's";
  webtest::Resource dark =
      webtest::Page("<html><head><title>D</title></head><body style='background:#101418'></body></html>");
  dark.stall = true;
  site.Put("/dark.html", dark);
  Open(site.Url("/dark.html"));
  ASSERT_TRUE(RunUntil([&] { return View(0) != nullptr; }));
  ASSERT_TRUE(RunUntil([&] { return site.Server().GetStalledCount() >= 1; }));
  const wxRect area = View(0)->GetScreenRect();
  size_t white = 0;
  wxImage now;
  wxStopWatch held;
  RunUntil([&] {
    now = uitest::ScreenImage(area);
    white += uitest::PixelsOf(now, *wxWHITE);
    return held.Time() > 1000;
  });
  EXPECT_NE(uitest::SaveImage(now, "web_tab_before_its_page"), "");
  EXPECT_EQ(uitest::PixelsOf(now, own), size_t(area.width) * area.height);
  site.Server().ReleaseStalls();
  const bool drawn = RunUntil([&] {
    now = uitest::ScreenImage(area);
    white += uitest::PixelsOf(now, *wxWHITE);
    return Loaded(0) && uitest::PixelsOf(now, wxColour(0x10, 0x14, 0x18)) == size_t(area.width) * area.height;
  });
  EXPECT_NE(uitest::SaveImage(now, "web_tab_with_its_page"), "");
  EXPECT_TRUE(drawn);
  EXPECT_EQ(white, 0u);
}

TEST_F(PageWebTest, ClosingAsksThePageUnlessForcedAndAPageClosesOnlyItsOwnTab) {
  const std::string asking = "<html><head><title>T</title><script>"
                             "var answer = false;"
                             "function closeWin() { window.external.OnSendCmd('asked'); return answer; }"
                             "function echo(a, b) { return a + '|' + b; }"
                             "function sendClose() { window.external.OnSendCmd('cmd=close'); return 1; }"
                             "</script></head><body><script>throw new Error('broken');</script>"
                             "<script>window.external.OnSendCmd('still running');</script>"
                             "<iframe src='/frame.html'></iframe></body></html>";
  site.Put("/t.html", webtest::Page(asking));
  site.Put("/frame.html", webtest::Page("<html><body><script>window.external.OnSendCmd('from frame');</script>"
                                   "</body></html>"));
  for (int i = 0; i < 3; ++i) {
    Open(site.Url("/t.html"), i == 0 ? "" : WebTabHost::kBlankTarget);
    ASSERT_TRUE(WaitLoaded(i)) << State();
  }
  ASSERT_EQ(Count(), 3);
  // A script error shows nothing and the page's later scripts run; a frame
  // speaks with its page's key.
  ASSERT_TRUE(RunUntil([&] { return Commands().size() >= 6; })) << State();
  const auto sent = [&](const std::string& text, const std::string& key) {
    const auto all = Commands();
    return std::any_of(all.begin(), all.end(), [&](const Posted& p) { return p.text == text && p.source == key; });
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(sent("still running", Web(i)->GetKey())) << i;
    EXPECT_TRUE(sent("from frame", Web(i)->GetKey())) << i;
  }
  // Any value is sent as its text; no value, nothing.
  Js(View(0), "window.external.OnSendCmd(42); window.external.OnSendCmd(); 1");
  ASSERT_TRUE(RunUntil([&] { return sent("42", Web(0)->GetKey()); }));
  webtest::RunFor(100);
  EXPECT_EQ(Commands().size(), 7u);

  // Calls with texts that would break a naive call; a missing function.
  std::string result = "untouched";
  EXPECT_TRUE(Web(2)->CallScript("echo", {"a\"b')", "\xE5\xAE\xA2\n"}, &result));
  EXPECT_EQ(result, "string:a\"b')|\xE5\xAE\xA2\n");
  result = "untouched";
  EXPECT_FALSE(Web(2)->CallScript("noSuchFunction", {}, &result));
  EXPECT_EQ(result, "untouched");

  // The background tab's close command closes that tab, not the shown one.
  const std::string background = Web(1)->GetKey();
  const std::string shown = Web(2)->GetKey();
  ASSERT_EQ(page->Host().Shown(), 2);
  // Through the page's own script call: the tab goes while the call still
  // waits on its view.
  Web(1)->CallScript("sendClose", {}, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Count() == 2; }));
  EXPECT_EQ(page->Host().FindTab(background), -1);
  EXPECT_EQ(Web(1)->GetKey(), shown);

  // The agent closes tab 1: the page refuses, then agrees.
  page->GetTabCtrl()->Select(1, true);
  ASSERT_TRUE(RunUntil([&] { return page->Host().Shown() == 1; }));
  const auto clickClose = [&] {
    const wxRect close = page->GetTabCtrl()->CloseButtonRect(page->Host().Selected());
    webtest::ClickAt(page->GetTabCtrl()->ClientToScreen(close.GetPosition() + wxPoint(6, 6)));
  };
  const size_t before = Commands().size();
  clickClose();
  ASSERT_TRUE(RunUntil([&] { return Commands().size() == before + 1; }));
  EXPECT_EQ(Commands().back().text, "asked");
  EXPECT_EQ(Commands().back().source, shown);
  webtest::RunFor(100);
  EXPECT_EQ(Count(), 2);
  Js(View(1), "answer = 'true'; 1"); // not true itself: still refused
  clickClose();
  ASSERT_TRUE(RunUntil([&] { return Commands().size() == before + 2; }));
  webtest::RunFor(100);
  EXPECT_EQ(Count(), 2);
  // It agrees, having sent its own close command while being asked: the
  // tab goes once, its view only after the question has been answered.
  Js(View(1), "closeWin = function () { window.external.OnSendCmd('cmd=close'); return true; }; 1");
  clickClose();
  ASSERT_TRUE(RunUntil([&] { return Count() == 1; }));
  webtest::RunFor(100);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(page->Host().Selected(), 0);
  EXPECT_TRUE(View(0)->IsShown());

  // A forced close does not ask.
  const size_t asked = Commands().size();
  auto ctrl = cmd::IWebCtrlMsg::New();
  ctrl->SetOp(cmd::IWebCtrlMsg::e_close);
  qel::env::g_requestQueue->Post(std::dynamic_pointer_cast<cmd::ICmd>(ctrl));
  ASSERT_TRUE(RunUntil([&] { return Count() == 0; }));
  EXPECT_EQ(Commands().size(), asked);
  EXPECT_EQ(page->Host().Shown(), -1);
}

TEST_F(PageWebTest, LinksWithATargetAndWindowOpenMakeTabsOtherLinksBehaveAsBefore) {
  site.Put("/links.html",
           webtest::Page("<html><head><title>Links</title></head><body style='font-size:20px'>"
                    "<p><a href='/target.html' target='crm'><b id=bold>bold</b></a></p>"
                    "<p><a id=js href=\"javascript:window.external.OnSendCmd('js ran')\" target='y'>js</a></p>"
                    "<p><a id=mail href='mailto:a@b.c' target='y'>mail</a></p>"
                    "<p id=outside>outside</p>"
                    "<p><button id=opener onclick=\"window.external.OnSendCmd(String(window.open('/opened.html', "
                    "'named')))\">open</button></p>"
                    "<p id=holder></p><script>"
                    "var o = document.createElement('a'); o.href = '/outer.html'; o.target = 'x';"
                    "var i = document.createElement('a'); i.href = '/next.html'; i.id = 'inner';"
                    "i.textContent = 'inner'; o.appendChild(i); document.getElementById('holder').appendChild(o);"
                    "</script></body></html>"));
  const std::string shut = "<script>function shut() { window.close(); return 1; }</script>";
  for (const char* path : {"/target.html", "/next.html"})
    site.Put(path, webtest::Page(std::string("<html><head><title>") + path + "</title>" + shut +
                                 "</head><body>x</body></html>"));
  site.Put("/opened.html", webtest::Page("<html><head>" + shut + "</head><body>no title</body></html>"));
  std::vector<std::pair<int, int>> nav;
  auto* listener = new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(1, 1));
  listener->Bind(EVT_NAVBAR_UPDATE, [&](wxCommandEvent& e) { nav.emplace_back(e.GetInt(), e.GetExtraLong()); });
  page->AddListener(listener);
  page->AddListener(listener);

  Open(site.Url("/links.html"));
  ASSERT_TRUE(WaitLoaded(0));
  const int homeNotices = agent->notified;
  EXPECT_GE(homeNotices, 1);
  EXPECT_EQ(qel::env::g_currentUser->GetReadyStage(), qel::user::IUser::e_homePageLoaded);
  const auto opens = [&] {
    std::vector<Posted> out;
    for (const auto& p : recorder->posted)
      if (p.kind == cmd::IWebMsg::e_open)
        out.push_back(p);
    return out;
  };
  const auto click = [&](const char* selector) {
    const wxPoint at = webtest::ElementOnScreen(View(0), selector);
    ASSERT_NE(at, wxPoint(-1, -1)) << selector;
    webtest::ClickAt(at);
  };

  // Bold text inside an anchor with a target: the anchor's resolved href
  // opens in a tab of that name; the page itself stays.
  const size_t before = recorder->posted.size();
  const size_t opened = opens().size(); // the test's own
  click("#bold");
  ASSERT_TRUE(RunUntil([&] { return Count() == 2 && Loaded(1); }));
  ASSERT_EQ(opens().size(), opened + 1);
  EXPECT_EQ(opens().back().text, site.Url("/target.html"));
  EXPECT_EQ(opens().back().target, "crm");
  EXPECT_EQ(Web(1)->GetName(), "crm");
  EXPECT_EQ(View(0)->GetCurrentURL(), wxString(site.Url("/links.html")));

  // Outside any anchor, and targeted script or mail links: nothing.
  page->GetTabCtrl()->Select(0, true);
  ASSERT_TRUE(RunUntil([&] { return page->Host().Shown() == 0; }));
  for (const char* selector : {"#outside", "#js", "#mail"})
    click(selector);
  webtest::RunFor(300);
  EXPECT_EQ(recorder->posted.size(), before + 1);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(View(0)->GetCurrentURL(), wxString(site.Url("/links.html")));

  // window.open asks for a named tab and hands the page null.
  click("#opener");
  ASSERT_TRUE(RunUntil([&] { return Count() == 3 && Loaded(2); }));
  EXPECT_EQ(Web(2)->GetName(), "named");
  // A page without a title is captioned with its address.
  EXPECT_EQ(page->GetTabCtrl()->GetTabText(2), wxString(site.Url("/opened.html")));
  EXPECT_EQ(opens().back().text, site.Url("/opened.html"));
  ASSERT_FALSE(Commands().empty());
  EXPECT_EQ(Commands().back().text, "null");

  // An anchor without a target is followed in place, even inside an outer
  // anchor that has one; back and forward then reach the listener once each.
  page->GetTabCtrl()->Select(0, true);
  ASSERT_TRUE(RunUntil([&] { return page->Host().Shown() == 0; }));
  nav.clear();
  click("#inner");
  ASSERT_TRUE(RunUntil([&] { return !nav.empty() && nav.back() == std::make_pair(1, 0); }));
  ASSERT_TRUE(RunUntil([&] { return agent->notified > homeNotices; }));
  EXPECT_EQ(Count(), 3);
  const int nextNotices = agent->notified;
  auto ctrl = cmd::IWebCtrlMsg::New();
  ctrl->SetOp(cmd::IWebCtrlMsg::e_back);
  qel::env::g_requestQueue->Post(std::dynamic_pointer_cast<cmd::ICmd>(ctrl));
  ASSERT_TRUE(RunUntil([&] { return nav.back() == std::make_pair(0, 1); }));
  // Forward once the way back has loaded (the first tab's loads reach the agent).
  ASSERT_TRUE(RunUntil([&] { return agent->notified > nextNotices; }));
  ctrl->SetOp(cmd::IWebCtrlMsg::e_forward);
  qel::env::g_requestQueue->Post(std::dynamic_pointer_cast<cmd::ICmd>(ctrl));
  ASSERT_TRUE(RunUntil([&] { return nav.back() == std::make_pair(1, 0); }));
  ASSERT_TRUE(RunUntil([&] { return View(0)->GetCurrentURL() == wxString(site.Url("/next.html")); }));
  EXPECT_EQ(site.Requests("/outer.html"), 0);

  // window.close closes the current tab, whatever the history of the page
  // and whichever page asks (asked through the page's own call, which may
  // see its tab go).
  ASSERT_TRUE(Web(0)->CanGoBack());
  const std::string crmKey = Web(1)->GetKey();
  const std::string openedKey = Web(2)->GetKey();
  // The way forward has reached the page itself, not only its address.
  for (int i = 0; i < 100 && Js(View(0), "typeof shut") != "function"; ++i)
    webtest::RunFor(50);
  Web(0)->CallScript("shut", {}, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Count() == 2; }));
  ASSERT_EQ(page->Host().FindTab(crmKey), 0);
  ASSERT_EQ(page->Host().Shown(), 0);
  Web(1)->CallScript("shut", {}, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Count() == 1; }));
  EXPECT_EQ(page->Host().FindTab(openedKey), 0);
  EXPECT_EQ(page->Host().FindTab(crmKey), -1);
}

TEST_F(PageWebTest, APageThatPostedAFormClosesItsTabWithWindowClose) {
  site.Put("/form.html", webtest::Page("<html><head><title>F</title></head><body><form method=post "
                                       "action='/done.html'><input name=a value=1></form></body></html>"));
  site.Put("/done.html", webtest::Page("<html><head><title>D</title></head><body>"
                                       "<script>window.close();</script></body></html>"));
  Open(site.Url("/form.html"));
  ASSERT_TRUE(WaitLoaded(0));
  Js(View(0), "document.forms[0].submit(); 1");
  ASSERT_TRUE(RunUntil([&] { return Count() == 0; }));
  EXPECT_EQ(site.Requests("/done.html"), 1);
}

TEST_F(PageWebTest, AnHttpErrorOfThePageIsAFailedLoadAndTheSameAddressIsTriedAgain) {
  const std::string fine = "<html><head><title>Home</title></head><body>fine</body></html>";
  site.Put("/home.html", webtest::Status(500, "<html><head><title>Oops</title></head><body>oops</body></html>"));
  Open(site.Url("/home.html"));
  ASSERT_TRUE(WaitLoaded(0));
  EXPECT_FALSE(Web(0)->IsNavigationOk());
  EXPECT_EQ(Web(0)->GetWebEvent(), IWebPage::e_documentCompleted);
  EXPECT_EQ(page->GetTabCtrl()->GetTabText(0), wxString::FromUTF8(CWeb::kErrorTitle));
  // The agent is told all the same, and again once the home page recovers.
  EXPECT_EQ(qel::env::g_currentUser->GetReadyStage(), qel::user::IUser::e_homePageLoaded);
  const int notices = agent->notified;
  site.Put("/home.html", webtest::Page(fine));
  Open(site.Url("/home.html"));
  ASSERT_TRUE(RunUntil([&] { return Web(0)->IsNavigationOk() && Js(View(0), "document.title") == "Home"; }));
  EXPECT_EQ(site.Requests("/home.html"), 2);
  ASSERT_TRUE(RunUntil([&] { return agent->notified > notices; }));
  EXPECT_EQ(Count(), 1);

  // A page the server does not have, in a named tab: the same.
  Open(site.Url("/missing.html"), "crm");
  ASSERT_TRUE(WaitLoaded(1));
  EXPECT_FALSE(Web(1)->IsNavigationOk());
  EXPECT_EQ(page->GetTabCtrl()->GetTabText(1), wxString::FromUTF8(CWeb::kErrorTitle));
  site.Put("/missing.html", webtest::Page(fine));
  Open(site.Url("/missing.html"));
  ASSERT_TRUE(RunUntil([&] { return Web(1)->IsNavigationOk() && Js(View(1), "document.title") == "Home"; }));
  EXPECT_EQ(site.Requests("/missing.html"), 2);
  EXPECT_EQ(Count(), 2);
}

TEST_F(PageWebTest, EveryFramesDocumentIsReportedAsLoadedAsWellAsThePage) {
  site.Put("/framed.html", webtest::Page("<html><head><title>Framed</title></head><body>"
                                         "<iframe src='/a.html'></iframe><iframe src='/b.html'></iframe>"
                                         "</body></html>"));
  site.Put("/a.html", webtest::Page("<html><body><a id=next href='/c.html'>next</a></body></html>"));
  site.Put("/b.html", webtest::Page("<html><body>b</body></html>"));
  site.Put("/c.html", webtest::Page("<html><body>c</body></html>"));
  const int before = agent->notified;
  int told = 0;
  page->Bind(EVT_WEB_LOADED_ONCE, [&](wxCommandEvent&) { ++told; });
  Open(site.Url("/framed.html"));
  ASSERT_TRUE(WaitLoaded(0));
  // Each completed document of the first tab reaches the agent, and the
  // page host hears of it: two frames and the page.
  ASSERT_TRUE(RunUntil([&] { return agent->notified - before >= 3; }));
  webtest::RunFor(300);
  EXPECT_EQ(agent->notified - before, 3);
  EXPECT_EQ(told, 3);
  // A frame's own navigation completes a document too.
  Js(View(0), "document.querySelector('iframe').contentWindow.location.href = '/c.html'; 1");
  ASSERT_TRUE(RunUntil([&] { return agent->notified - before >= 4; }));
  EXPECT_EQ(site.Requests("/c.html"), 1);
  EXPECT_TRUE(Captioned(0, "Framed"));
}

TEST_F(PageWebTest, TabsAreReusedByAddressAndByNameAndAFailedPageIsTriedAgain) {
  // 客户资料查询与管理系统首页 and the like: long enough that the tabs need the scroll buttons.
  const std::wstring titles[] = {L"客户资料查询与管理系统首页（坐席工作台 华东第二呼叫中心）", L"通话记录查询与客户回访管理页面",
                                 L"坐席密码修改与绑定电话设置页面"};
  const auto html = [](const std::wstring& title, const std::wstring& body) {
    return std::string(wxString(L"<html><head><meta charset='utf-8'><title>" + title +
                                L"</title></head><body style='font-size:18px'><h2>" + title + L"</h2><p>" + body +
                                L"</p></body></html>")
                           .utf8_str());
  };
  site.Put("/home.html", webtest::Page(html(titles[0], L"欢迎使用坐席工作台。今日来电 12 通，外呼 5 通。")));
  site.Put("/crm.html", webtest::Page(html(titles[1], L"暂无记录。")));
  site.Put("/crm2.html", webtest::Page(html(titles[2], L"请输入新密码。")));
  site.Put("/flaky.html", webtest::Dropped(html(L"恢复", L"好了")));

  PTrace::Capture trace(3);
  Open(site.Url("/home.html"));
  ASSERT_TRUE(WaitLoaded(0));
  EXPECT_TRUE(Captioned(0, titles[0]));
  Open(site.Url("/home.html"));
  webtest::RunFor(200);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(site.Requests("/home.html"), 1);

  Open(site.Url("/crm.html"), "crm");
  ASSERT_TRUE(WaitLoaded(1));
  ASSERT_TRUE(Captioned(1, titles[1]));
  Open(site.Url("/crm2.html"), "crm");
  ASSERT_TRUE(RunUntil([&] { return View(1)->GetCurrentURL() == wxString(site.Url("/crm2.html")); }));
  EXPECT_EQ(Count(), 2);
  // The caption keeps the page's first title.
  EXPECT_EQ(page->GetTabCtrl()->GetTabText(1), wxString(titles[1]));

  Open(site.Url("/home.html"), WebTabHost::kBlankTarget);
  ASSERT_TRUE(WaitLoaded(2));
  EXPECT_EQ(Count(), 3);
  EXPECT_TRUE(page->GetTabCtrl()->Model().ScrollersShown());
  page->GetTabCtrl()->Select(0, true);
  ASSERT_TRUE(RunUntil([&] { return page->Host().Shown() == 0; }));
  webtest::RunFor(300);
  uitest::SaveShot(frame, "web_pages_three_tabs_chinese");

  // A page that cannot be reached: the error caption; the same address
  // again is tried again, and its later success keeps the caption.
  Open(site.Url("/flaky.html"));
  ASSERT_TRUE(RunUntil([&] { return Count() == 4 && Loaded(3); }));
  EXPECT_FALSE(Web(3)->IsNavigationOk());
  EXPECT_EQ(page->GetTabCtrl()->GetTabText(3), wxString::FromUTF8(CWeb::kErrorTitle));
  webtest::RunFor(100);
  uitest::SaveShot(frame, "web_pages_error_tab");
  site.Put("/flaky.html", webtest::Page(html(L"恢复", L"好了")));
  Open(site.Url("/flaky.html"));
  ASSERT_TRUE(RunUntil([&] { return Web(3)->IsNavigationOk() && Js(View(3), "document.title") == "\xE6\x81\xA2\xE5\xA4\x8D"; }));
  EXPECT_EQ(Count(), 4);
  EXPECT_EQ(Web(3)->GetTitle(), CWeb::kErrorTitle);
}

// A title that reaches the view only after the load was reported, as on a
// busy computer: the address stood in for it, and the title replaces it.
TEST_F(PageWebTest, ATitleLaterThanItsLoadReplacesTheAddressCaption) {
  site.Put("/late.html", webtest::Page("<html><head><meta charset='utf-8'></head>"
                                       "<body style='font-size:20px'>稍后有标题</body></html>"));
  const std::wstring title = L"客户资料";
  Open(site.Url("/late.html"));
  ASSERT_TRUE(WaitLoaded(0));
  ASSERT_TRUE(Captioned(0, site.Url("/late.html")));
  ASSERT_TRUE(RunUntil([&] { return agent->notified > 0; }));
  const int notices = agent->notified;

  Js(View(0), std::string(wxString(L"document.title = '" + title + L"'; 1").utf8_str()));
  EXPECT_TRUE(Captioned(0, title));
  webtest::RunFor(100);
  uitest::SaveShot(frame, "web_pages_late_title");
  // A real title is kept, and a title alone is no completed load.
  Js(View(0), "document.title = 'Other'; 1");
  webtest::RunFor(300);
  EXPECT_EQ(page->GetTabCtrl()->GetTabText(0), wxString(title));
  EXPECT_EQ(agent->notified, notices);
}

TEST_F(PageWebTest, ADownloadClosesATabOpenedForItAndKeepsAShownPage) {
  const auto& folder = g_downloads;
  std::filesystem::remove_all(folder);
  const std::string content = "call records\n";
  // A name from a server that thinks in backslashes; one with a folder in it.
  site.Put("/report", webtest::Attachment(content, "attachment; filename=\"..\\\\..\\\\report.txt\""));
  site.Put("/escape", webtest::Attachment(content, "attachment; filename*=UTF-8''..%2F..%2Fescape.txt"));
  site.Put("/dl.html", webtest::Page("<html><head><title>DL</title></head><body style='font-size:20px'>"
                                "<a id=get href='/report'>get</a></body></html>"));
  const auto fileWith = [&](const char* name) {
    std::ifstream in(folder / name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text == content;
  };

  // From a shown page: saved under its base name inside the folder; the tab stays.
  Open(site.Url("/dl.html"));
  ASSERT_TRUE(WaitLoaded(0));
  webtest::ClickAt(webtest::ElementOnScreen(View(0), "#get"));
  ASSERT_TRUE(RunUntil([&] { return fileWith("report.txt"); }));
  EXPECT_EQ(Web(0)->GetWebEvent(), IWebPage::e_download);
  EXPECT_FALSE(Web(0)->IsDownloadFirstLoad());
  webtest::RunFor(200);
  EXPECT_EQ(Count(), 1);
  EXPECT_TRUE(Web(0)->IsNavigationOk());
  EXPECT_EQ(View(0)->GetCurrentURL(), wxString(site.Url("/dl.html")));

  // A tab opened for the download goes once it starts; nothing is overwritten.
  Open(site.Url("/report"), WebTabHost::kBlankTarget);
  ASSERT_TRUE(RunUntil([&] { return fileWith("report (1).txt"); }));
  ASSERT_TRUE(RunUntil([&] { return Count() == 1; }));
  EXPECT_EQ(page->Host().Shown(), 0);
  EXPECT_TRUE(fileWith("report.txt"));

  // A name with a folder in it is not taken at all; its tab goes too.
  PTrace::Capture trace(1);
  Open(site.Url("/escape"), WebTabHost::kBlankTarget);
  ASSERT_TRUE(RunUntil([&] { return trace.Contains("WARN\tCWeb download refused"); }));
  ASSERT_TRUE(RunUntil([&] { return Count() == 1; }));
  webtest::RunFor(200);
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder / "escape.txt"));
  // The pages keep loading.
  Open(site.Url("/dl.html"), WebTabHost::kBlankTarget);
  ASSERT_TRUE(WaitLoaded(1));
  std::filesystem::remove_all(folder);
}


// A dialog or a popup shown over the page and closed again: the page draws
// itself where it was, as the screen shows it, without the tab changing.
TEST_F(PageWebTest, APageRedrawsWhereAClosedDialogCoveredIt) {
  site.Put("/number.html", webtest::Page("<html><head><title>N</title></head>"
                                         "<body style='margin:0;background:#2a7fd4'>"
                                         "<p style='font-size:40px;color:#fff;margin:40px'>13800138000</p>"
                                         "</body></html>"));
  Open(site.Url("/number.html"));
  ASSERT_TRUE(WaitLoaded(0));
  const wxRect area = View(0)->GetScreenRect();
  // The page's own picture, once it is drawn and has settled.
  const auto drawn = [](const wxImage& image) {
    return image.IsOk() && image.GetRed(5, 5) == 0x2a && image.GetGreen(5, 5) == 0x7f && image.GetBlue(5, 5) == 0xd4;
  };
  wxImage own;
  const bool settled = RunUntil([&] {
    const wxImage now = uitest::ScreenImage(area);
    const bool same = drawn(now) && uitest::DifferentPixels(now, own) == 0;
    own = now;
    return same;
  });
  EXPECT_NE(uitest::SaveImage(own, "web_page_before_dialog"), "");
  ASSERT_TRUE(settled) << "the page never reached the screen";

  // A dialog, and a borderless popup as drop-down lists and tooltips are.
  const std::vector<std::pair<std::string, std::function<wxWindow*()>>> popups = {
      {"dialog",
       [&]() -> wxWindow* {
         return new wxDialog(frame, wxID_ANY, wxString(L"提示"), area.GetPosition() + wxPoint(30, 30), wxSize(320, 200));
       }},
      {"popup",
       [&]() -> wxWindow* {
         auto* popup = new wxPopupWindow(frame);
         popup->SetBackgroundColour(*wxRED);
         popup->SetSize(wxRect(area.GetPosition() + wxPoint(60, 20), wxSize(200, 120)));
         return popup;
       }},
  };
  for (const auto& [name, make] : popups) {
    SCOPED_TRACE(name);
    wxWindow* popup = make();
    popup->Show();
    ASSERT_TRUE(RunUntil([&] { return uitest::DifferentPixels(uitest::ScreenImage(area), own) > 0; }));
    popup->Destroy();
    const bool redrawn = RunUntil([&] { return uitest::DifferentPixels(uitest::ScreenImage(area), own) == 0; }, 5000);
    const wxImage after = uitest::ScreenImage(area);
    EXPECT_NE(uitest::SaveImage(after, "web_page_after_" + name), "");
    EXPECT_TRUE(redrawn) << uitest::DifferentPixels(after, own) << " pixels differ";
  }
}

// One page asked for twice while its first tab is being made, and a page
// that opens one name three times within a second: one tab each, captioned
// with the page's title once it has loaded.
TEST_F(PageWebTest, APageAskedForAgainWhileItsTabIsMadeAndOneNameOpenedThriceGiveOneTabEach) {
  site.Put("/crm.html", webtest::Page("<html><head><meta charset='utf-8'><title>客户资料</title></head>"
                                      "<body>crm</body></html>"));
  site.Put("/probe.html", webtest::Page("<html><head><title>Probe</title></head><body>probe</body></html>"));
  site.Put("/opener.html", webtest::Page("<html><head><title>Opener</title></head><body><script>"
                                         "[0, 300, 900].forEach(function (ms) {"
                                         "  setTimeout(function () { window.open('/probe.html', 'probe'); }, ms);"
                                         "});</script></body></html>"));
  const wxString crm = wxString::FromUTF8("\xE5\xAE\xA2\xE6\x88\xB7\xE8\xB5\x84\xE6\x96\x99");
  for (const int apartMs : {300, 700}) {
    SCOPED_TRACE(apartMs);
    Open(site.Url("/crm.html"));
    webtest::RunFor(apartMs);
    Open(site.Url("/crm.html"));
    ASSERT_TRUE(Captioned(0, crm)) << State();
    webtest::RunFor(300);
    EXPECT_EQ(Count(), 1) << State();
    CloseAll();
  }

  Open(site.Url("/opener.html"));
  ASSERT_TRUE(Captioned(0, "Opener")) << State();
  ASSERT_TRUE(RunUntil([&] { return Count() > 1 && Captioned(1, "Probe"); })) << State();
  // The third open comes a second after the page's start.
  const auto probes = [&] {
    return std::count_if(recorder->posted.begin(), recorder->posted.end(),
                         [&](const Posted& p) { return p.target == "probe"; });
  };
  ASSERT_TRUE(RunUntil([&] { return probes() == 3; })) << State();
  webtest::RunFor(300);
  EXPECT_EQ(Count(), 2) << State();
  EXPECT_TRUE(NoneConnecting()) << State();
}

// A first page that speaks through window.external and opens a tab while it
// is still being parsed, before any event loop turn could have bound a late
// handler: both requests are acted on.
TEST_F(PageWebTest, WhatAFirstPageAsksWhileItIsParsedIsActedOn) {
  site.Put("/early.html", webtest::Page("<html><head><title>Early</title><script>"
                                        "window.external.OnSendCmd('cmd=early');"
                                        "window.open('/side.html', 'side');"
                                        "</script></head><body>early</body></html>"));
  site.Put("/side.html", webtest::Page("<html><head><title>Side</title></head><body>side</body></html>"));
  Open(site.Url("/early.html"));
  ASSERT_TRUE(RunUntil([&] { return Count() == 2 && Loaded(0) && Loaded(1); })) << State();
  ASSERT_TRUE(RunUntil([&] { return !Commands().empty(); })) << State();
  EXPECT_EQ(Commands().front().text, "cmd=early");
  EXPECT_EQ(Commands().front().source, Web(0)->GetKey());
  EXPECT_EQ(Web(1)->GetName(), "side");
  EXPECT_TRUE(Captioned(1, "Side")) << State();
  EXPECT_TRUE(NoneConnecting()) << State();
}
