// The web control on real WebKitGTK, its pages from a loopback HTTP site:
// the host-customisation defaults, a host's own handler receiving what the
// browser asks (context menu, message boxes, new windows, window.external),
// and the parent told of every completed document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include "uitest/foreign_windows.h"
#include "uitest/window_shot.h"
#include "web/html_ctrl.h"
#include "web_test_support.h"

using webtest::Js;
using webtest::RunUntil;

namespace {

const wxSize kSize(600, 400);
// How long a page is held back while its view is watched.
constexpr long kHeldMs = 1000;

TEST(HtmlCtrlDefaults, AnswerEveryHostCallbackAsTheBrowserExpects) {
  struct Unused : IWebExternal {
    void OnSendCmd(const std::string&) override {}
  } unused;
  CHtmlCtrl ctrl;
  CDocHostHandle& h = ctrl;
  void* out = &unused;
  IWebExternal* external = &unused;
  std::string path = "x";
  const struct {
    const char* name;
    CDocHostHandle::Answer got, want;
  } cases[] = {
      {"DocWindowActivate", h.OnDocWindowActivate(true), CDocHostHandle::e_notImpl},
      {"EnableModeless", h.OnEnableModeless(true), CDocHostHandle::e_notImpl},
      {"FrameWindowActivate", h.OnFrameWindowActivate(true), CDocHostHandle::e_notImpl},
      {"GetDropTarget", h.OnGetDropTarget(nullptr, nullptr), CDocHostHandle::e_notImpl},
      {"GetHostInfo", h.OnGetHostInfo(nullptr), CDocHostHandle::e_notImpl},
      {"HideUI", h.OnHideUI(), CDocHostHandle::e_ok},
      {"ResizeBorder", h.OnResizeBorder(wxRect(), true), CDocHostHandle::e_notImpl},
      {"ShowContextMenu", h.OnShowContextMenu(CDocHostHandle::e_menuAnchor, wxPoint()), CDocHostHandle::e_notImpl},
      {"ShowUI", h.OnShowUI(0), CDocHostHandle::e_notImpl},
      {"TranslateAccelerator", h.OnTranslateAccelerator('A'), CDocHostHandle::e_false},
      {"TranslateUrl", h.OnTranslateUrl("http://h/", &path), CDocHostHandle::e_notImpl},
      {"UpdateUI", h.OnUpdateUI(), CDocHostHandle::e_ok},
      {"GetOverrideKeyPath", h.OnGetOverrideKeyPath(&path), CDocHostHandle::e_notImpl},
      {"ShowHelp", h.OnShowHelp("", 0, wxPoint()), CDocHostHandle::e_notImpl},
      {"ShowMessage", h.OnShowMessage("t", "c", CDocHostHandle::e_alert, nullptr), CDocHostHandle::e_notImpl},
      {"NewWindow", h.OnNewWindow("http://h/", "_blank"), CDocHostHandle::e_notImpl},
      {"GetOptionKeyPath null", h.OnGetOptionKeyPath(nullptr), CDocHostHandle::e_invalidArg},
      {"FilterDataObject", h.OnFilterDataObject(nullptr, &out), CDocHostHandle::e_notImpl},
      {"GetExternal", h.OnGetExternal(&external), CDocHostHandle::e_notImpl},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.want) << c.name;
  // The out answers are emptied; the untranslated address is left alone.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(external, nullptr);
  EXPECT_EQ(path, "x");
  EXPECT_EQ(h.OnGetOptionKeyPath(&path), CDocHostHandle::e_ok);
  EXPECT_EQ(path, "Software\\CHtmlDialog");
}

// A host's own handler: it keeps what it is asked and deals with it.
class RecordingHost : public CHtmlCtrl, public IWebExternal {
public:
  Answer OnGetExternal(IWebExternal** external) override {
    *external = this;
    return e_ok;
  }
  void OnSendCmd(const std::string& text) override { sent.push_back(text); }
  Answer OnShowContextMenu(MenuKind kind, const wxPoint& at) override {
    menus.push_back(kind);
    menuAt = at;
    return e_ok;
  }
  Answer OnShowMessage(const std::string& text, const std::string& caption, MessageKind kind, int* result) override {
    messages.push_back(std::to_string(kind) + ":" + text + ":" + caption);
    *result = confirmWith;
    return e_ok;
  }
  Answer OnNewWindow(const std::string& url, const std::string& target) override {
    windows.push_back(target + " " + url);
    return e_ok;
  }
  std::vector<std::string> sent, messages, windows;
  std::vector<MenuKind> menus;
  wxPoint menuAt;
  int confirmWith = e_resultOk;
};

class HtmlCtrlTest : public ::testing::Test {
protected:
  void SetUp() override {
    delete wxLog::SetActiveTarget(new wxLogStderr);
    frame = new wxFrame(nullptr, wxID_ANY, wxString(L"网页控件"), wxPoint(0, 0), wxDefaultSize);
    frame->SetClientSize(kSize);
    frame->Bind(EVT_WEB_LOADED_ONCE, [this](wxCommandEvent& e) {
      ++loaded;
      params += e.GetInt() + e.GetExtraLong();
    });
    frame->Show();
    ASSERT_TRUE(RunUntil([&] { return frame->IsShownOnScreen(); }));
  }
  void TearDown() override {
    frame->Destroy();
    webtest::RunFor(50);
  }
  webtest::Site site;
  wxFrame* frame = nullptr;
  int loaded = 0;
  long params = 0;
};

TEST_F(HtmlCtrlTest, AHostHandlerIsAskedInsteadOfTheBrowserAndTheParentHearsOfEveryDocument) {
  site.Put("/host.html",
           webtest::Page("<html><head><meta charset='utf-8'><title>主页</title></head>"
                         "<body style='font-size:24px'><p><a id=link href='/next.html'>客户资料链接</a></p>"
                         "<form id=f target='_blank' action='/win.html'><input name=q value=1></form>"
                         "<iframe src='/frame.html' width=300 height=60></iframe></body></html>"));
  site.Put("/frame.html", webtest::Page("<html><body>框架</body></html>"));
  auto host = std::make_shared<RecordingHost>();
  auto ctrl = std::make_shared<CJsHtmlCtrl>();
  ASSERT_TRUE(ctrl->Create(7, frame, wxRect(wxPoint(0, 0), kSize), host.get(), site.Url("/host.html")));
  // The top document and its frame, each told once, with no parameters.
  ASSERT_TRUE(RunUntil([&] { return loaded >= 2; }));
  webtest::RunFor(300);
  EXPECT_EQ(loaded, 2);
  EXPECT_EQ(params, 0);
  wxWebView* view = ctrl->GetView();
  ASSERT_NE(view, nullptr);

  // window.external is the host's.
  Js(view, "window.external.OnSendCmd('客'); 1");
  ASSERT_TRUE(RunUntil([&] { return !host->sent.empty(); }));
  EXPECT_EQ(host->sent.front(), "\xE5\xAE\xA2");

  // Message boxes: the host shows them and answers a confirm.
  Js(view, "setTimeout(function () { alert('提醒'); window.external.OnSendCmd('c' + confirm('确认?')); }, 0); 1");
  ASSERT_TRUE(RunUntil([&] { return host->sent.size() >= 2; }));
  ASSERT_EQ(host->messages.size(), 2u);
  EXPECT_EQ(host->messages[0], "0:\xE6\x8F\x90\xE9\x86\x92:\xE4\xB8\xBB\xE9\xA1\xB5");
  EXPECT_EQ(host->messages[1], "1:\xE7\xA1\xAE\xE8\xAE\xA4?:\xE4\xB8\xBB\xE9\xA1\xB5");
  EXPECT_EQ(host->sent.back(), "ctrue");
  host->confirmWith = CDocHostHandle::e_resultCancel;
  Js(view, "setTimeout(function () { window.external.OnSendCmd('c' + confirm('again')); }, 0); 1");
  ASSERT_TRUE(RunUntil([&] { return host->sent.size() >= 3; }));
  EXPECT_EQ(host->sent.back(), "cfalse");

  // A form for a new window: the host is asked, and no window comes.
  Js(view, "document.getElementById('f').submit(); 1");
  ASSERT_TRUE(RunUntil([&] { return !host->windows.empty(); }));
  EXPECT_EQ(host->windows.front(), "_blank " + site.Url("/win.html") + "?q=1");
  webtest::RunFor(200);
  EXPECT_EQ(site.Requests("/win.html"), 0);
  EXPECT_EQ(view->GetCurrentURL(), wxString(site.Url("/host.html")));

  // A right click on a link: the host's menu, none of the browser's.
  const wxPoint at = webtest::ElementOnScreen(view, "#link");
  ASSERT_NE(at, wxPoint(-1, -1));
  wxUIActionSimulator sim;
  sim.MouseMove(at);
  webtest::RunFor(50);
  sim.MouseClick(wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(RunUntil([&] { return !host->menus.empty(); }));
  EXPECT_EQ(host->menus.front(), CDocHostHandle::e_menuAnchor);
  EXPECT_LE(std::abs(host->menuAt.x - at.x), 2);
  EXPECT_LE(std::abs(host->menuAt.y - at.y), 2);
  webtest::RunFor(200);
  uitest::SaveShot(frame, "web_html_ctrl_host_handler");
  EXPECT_EQ(site.Requests("/next.html"), 0);
}

TEST_F(HtmlCtrlTest, WithoutAHandlerThePageHasNoExternalAndTheControlAnswersItself) {
  site.Put("/plain.html", webtest::Page("<html><head><title>P</title></head><body>p</body></html>"));
  auto ctrl = std::make_shared<CJsHtmlCtrl>();
  ASSERT_TRUE(ctrl->Create(8, frame, wxRect(wxPoint(0, 0), kSize), nullptr, site.Url("/plain.html")));
  ASSERT_TRUE(RunUntil([&] { return loaded >= 1; }));
  EXPECT_EQ(Js(ctrl->GetView(), "String(window.external && window.external.OnSendCmd)"), "undefined");
  std::string result;
  EXPECT_TRUE(ctrl->CallScript("eval", {"document.title"}, &result));
  EXPECT_EQ(result, "string:P");
}


// A new view shows its parent's background until its first page has loaded,
// never the browser's white first: a dark page draws over that colour, and a
// page without a background of its own gets the browser's white.
TEST_F(HtmlCtrlTest, ANewViewShowsItsParentsBackgroundUntilItsFirstPageHasLoaded) {
  const wxColour parentColour(0x30, 0x40, 0x50);
  const struct {
    const char* name;
    const char* body;
    wxColour page;
  } cases[] = {
      {"dark", "<body style='margin:0;background:#101418;color:#aaa'>深色页面</body>", wxColour(0x10, 0x14, 0x18)},
      {"plain", "<body>没有背景的页面</body>", *wxWHITE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/") + c.name + ".html";
    webtest::Resource page = webtest::Page(std::string("<html><head><meta charset='utf-8'></head>") + c.body + "</html>");
    page.stall = true;
    site.Put(path, page);
    auto* parent = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), kSize);
    parent->SetBackgroundColour(parentColour);
    auto ctrl = std::make_shared<CJsHtmlCtrl>();
    ASSERT_TRUE(ctrl->Create(9, parent, wxRect(wxPoint(0, 0), kSize), nullptr, site.Url(path)));

    // The page is asked for and held back: whenever the view draws meanwhile,
    // it draws without it.
    ASSERT_TRUE(RunUntil([&] { return site.Server().GetStalledCount() >= 1; }));
    const wxRect area = ctrl->GetView()->GetScreenRect();
    const size_t all = size_t(area.width) * area.height;
    size_t whiteBefore = 0;
    wxImage now;
    wxStopWatch held;
    RunUntil([&] {
      now = uitest::ScreenImage(area);
      whiteBefore += uitest::PixelsOf(now, *wxWHITE);
      return held.Time() > kHeldMs;
    });
    EXPECT_NE(uitest::SaveImage(now, std::string("web_view_before_") + c.name + "_page"), "");
    EXPECT_EQ(whiteBefore, 0u) << "white before the page";
    EXPECT_EQ(uitest::PixelsOf(now, parentColour), all);

    // While the page arrives and draws, and once it has loaded.
    site.Server().ReleaseStalls();
    size_t whiteSeen = 0;
    const bool drawn = RunUntil([&] {
      now = uitest::ScreenImage(area);
      if (c.page != *wxWHITE)
        whiteSeen += uitest::PixelsOf(now, *wxWHITE);
      return loaded > 0 && uitest::PixelsOf(now, c.page) > all / 2;
    });
    EXPECT_NE(uitest::SaveImage(now, std::string("web_view_after_") + c.name + "_page"), "");
    EXPECT_TRUE(drawn) << "the page never reached the screen";
    EXPECT_EQ(whiteSeen, 0u) << "white while the page drew";
    EXPECT_EQ(uitest::PixelsOf(now, parentColour), 0u);

    ctrl.reset();
    parent->Destroy();
    loaded = 0;
    webtest::RunFor(50);
  }
}

} // namespace
