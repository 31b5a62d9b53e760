// CHyperLinkStaticCtrl on screen: Chinese and coloured captions over the
// parent's background without key-colour fringes, the hover colour, a click
// reaching OnLinkClick once, where links open, and scrolling that pauses on
// a link and stops while disabled.
#include <gtest/gtest.h>

#include <vector>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "controls/hyper_link_static_ctrl.h"
#include "uitest/ui_wait.h"
#include "uitest/window_shot.h"

namespace {

using L = HyperLinkLayout;

const wxColour kParentColour(200, 230, 200);
const wxColour kHover(7, 90, 173);
const wchar_t* const kHomeAddress = L"http://crm.example.com/home?token=ab&ext=8001";

// A link control that keeps the clicks for itself, as the navigation bar's do.
class KeepingLink : public CHyperLinkStaticCtrl {
public:
  int OnLinkClick(wxWindow*, const wxString& url) override {
    urls.push_back(url);
    return 1;
  }
  std::vector<wxString> urls;
};

class RecordingLauncher : public ILinkLauncher {
public:
  bool OpenInBrowser(const wxString& url) override {
    opened.push_back(L"browser " + url);
    return works;
  }
  bool OpenMail(const wxString& url) override {
    opened.push_back(L"mail " + url);
    return works;
  }
  std::vector<wxString> opened;
  bool works = true;
};

int CountPixels(const wxImage& image, const std::function<bool(int r, int g, int b)>& is) {
  int n = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      n += is(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) ? 1 : 0;
  return n;
}

// The key colour, or text blended with it: red and blue well above green.
bool KeyTinted(int r, int g, int b) { return std::min(r, b) - g > 60; }

class LinkCtrlTest : public ::testing::Test {
protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "links", wxPoint(0, 0), wxSize(420, 160));
    panel = new wxPanel(frame);
    panel->SetBackgroundColour(kParentColour);
    frame->Show();
    ASSERT_TRUE(uitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
    MoveMouse(wxPoint(410, 150));
  }
  void TearDown() override {
    frame->Destroy();
    uitest::Pump(20);
  }
  void MoveMouse(const wxPoint& screen) {
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    uitest::PumpUntil([&] { return wxGetMousePosition() == screen; }, 2000);
  }
  // The middle of a link on screen.
  static wxPoint LinkCentre(const CHyperLinkStaticCtrl* ctrl, int index) {
    const LinkRect& r = ctrl->Layout().Links()[static_cast<std::size_t>(index)].rect;
    const wxSize client = ctrl->GetClientSize();
    const int top = ctrl->Layout().ImageTop(client.y);
    const int x = (r.left + r.right) / 2 - ctrl->Layout().Offset();
    return ctrl->ClientToScreen(wxPoint(x, top + (r.top + r.bottom) / 2));
  }

  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
};

} // namespace

TEST_F(LinkCtrlTest, CaptionsShowHoverAndClick) {
  auto* home = new KeepingLink;
  ASSERT_TRUE(home->Create(0, wxRect(20, 20, 58, 23), panel, wxID_ANY));
  home->SetText(wxString(L"[url=\"") + kHomeAddress + L"\",\u9996\u9875]\u9996\u9875[/url]");
  home->SetColors(kHover, L::kHoverColour);
  home->SetColors(*wxBLACK, L::kLinkColour | L::kVisitedColour);
  auto* colours = new CHyperLinkStaticCtrl;
  ASSERT_TRUE(colours->Create(0, wxRect(20, 60, 380, 30), panel, wxID_ANY));
  colours->SetText(L"[size=18][color=red]\u7ea2\u8272[/color] [color=0x0000FF]\u84dd[/color] "
                   L"[b]\u7c97\u4f53[/b] plain [u][i]\u659c\u4f53[/i][/u][/size]");

  const wxImage shown = uitest::Capture(colours);
  ASSERT_TRUE(shown.IsOk());
  uitest::SaveShot(panel, "hyper_link_captions");
  // Both reds ("red" and 0x0000FF, stored blue-high) in solid pixels; where
  // nothing is drawn the parent shows; no key colour anywhere.
  EXPECT_GT(CountPixels(shown, [](int r, int g, int b) { return r == 255 && g == 0 && b == 0; }), 20);
  EXPECT_EQ(wxColour(shown.GetRed(0, 0), shown.GetGreen(0, 0), shown.GetBlue(0, 0)), kParentColour);
  EXPECT_EQ(CountPixels(shown, KeyTinted), 0);
  // The caption image is see-through where nothing is drawn, partly so at
  // the glyphs' edges.
  const wxImage& caption = colours->CaptionImage();
  ASSERT_TRUE(caption.HasAlpha());
  EXPECT_EQ(caption.GetAlpha(0, 0), 0);
  int partial = 0;
  for (int y = 0; y < caption.GetHeight(); ++y)
    for (int x = 0; x < caption.GetWidth(); ++x)
      partial += caption.GetAlpha(x, y) > 0 && caption.GetAlpha(x, y) < 255;
  EXPECT_GT(partial, 0);

  // Hovering the home link shows it in the hover colour and its tooltip.
  const auto hoverPixels = [](int r, int g, int b) { return r == 7 && g == 90 && b == 173; };
  EXPECT_EQ(CountPixels(uitest::Capture(home), hoverPixels), 0);
  MoveMouse(LinkCentre(home, 0));
  ASSERT_TRUE(uitest::PumpUntil([&] { return home->Layout().Highlighted() == 0; }));
  const wxImage hovered = uitest::Capture(home);
  EXPECT_GT(CountPixels(hovered, hoverPixels), 5);
  EXPECT_EQ(CountPixels(hovered, KeyTinted), 0);
  EXPECT_EQ(home->GetToolTipText(), wxString(L"\u9996\u9875"));
  uitest::SaveShot(panel, "hyper_link_hover");

  // One click, one call with the address.
  wxUIActionSimulator sim;
  sim.MouseClick();
  ASSERT_TRUE(uitest::PumpUntil([&] { return !home->urls.empty(); }));
  uitest::Pump(200);
  ASSERT_EQ(home->urls.size(), 1u);
  EXPECT_EQ(home->urls[0], kHomeAddress);
  EXPECT_EQ(home->Layout().Links()[0].flags, HyperLinkItem::kVisited);

  // Leaving: the visited colour (black here) again.
  MoveMouse(wxPoint(410, 150));
  ASSERT_TRUE(uitest::PumpUntil([&] { return home->Layout().Highlighted() == -1; }));
  EXPECT_EQ(CountPixels(uitest::Capture(home), hoverPixels), 0);

  // Web and mail addresses open outside, anything else asks the parent.
  RecordingLauncher launcher;
  ILinkLauncher* const before = CHyperLinkStaticCtrl::SetLauncher(&launcher);
  int kind = 0;
  wxString asked;
  panel->Bind(EVT_HYPERLINK_CLICK, [&](CHyperLinkClickEvent& e) {
    kind = e.Kind();
    asked = e.Url();
    e.SetAnswer(7);
  });
  EXPECT_EQ(colours->OnLinkClick(panel, "HTTPS://crm.example.com/a"), 0);
  EXPECT_EQ(colours->OnLinkClick(panel, "mailto:agent@example.com"), 0);
  EXPECT_EQ(colours->OnLinkClick(panel, "page.htm"), 7);
  EXPECT_EQ(kind, CHyperLinkStaticCtrl::kClickPlainAddress);
  EXPECT_EQ(asked, "page.htm");
  EXPECT_EQ(colours->OnLinkClick(nullptr, "page.htm"), 0);
  using C = CHyperLinkStaticCtrl;
  EXPECT_EQ(C::OpenLink("", C::kShowNormal, true), C::kOpenEmpty);
  EXPECT_EQ(C::OpenLink("www.example.cn", C::kShowNormal, false), C::kOpenDone);
  EXPECT_EQ(C::OpenLink("file:///etc/passwd", C::kShowNormal, true), C::kOpenNoHandler);
  launcher.works = false;
  EXPECT_EQ(C::OpenLink("mailto:b@example.com", C::kShowNormal, true), C::kOpenFailed);
  EXPECT_EQ(launcher.opened, (std::vector<wxString>{"browser HTTPS://crm.example.com/a", "mail mailto:agent@example.com",
                                                    "browser http://www.example.cn", "mail mailto:b@example.com"}));
  CHyperLinkStaticCtrl::SetLauncher(before);
}

TEST_F(LinkCtrlTest, ScrollingPausesOnALinkAndStopsWhileDisabled) {
  auto* news = new KeepingLink;
  ASSERT_TRUE(news->Create(0, wxRect(20, 20, 300, 30), panel, wxID_ANY));
  news->SetText(L"[move=20,2][size=16]\u65b0\u95fb [url=\"http://crm.example.com/n\",\u8be6\u60c5]"
                L"\u70b9\u51fb\u67e5\u770b\u8be6\u60c5[/url] [color=green]\u7ed3\u675f[/color][/size][/move]");
  ASSERT_TRUE(uitest::PumpUntil([&] { return news->IsScrolling() && news->Layout().Offset() > 10; }));
  uitest::SaveShot(panel, "hyper_link_scrolling");

  // On the link it waits; off it, it goes on.
  MoveMouse(LinkCentre(news, 0));
  ASSERT_TRUE(uitest::PumpUntil([&] { return !news->IsScrolling(); }));
  const int resting = news->Layout().Offset();
  uitest::Pump(200);
  EXPECT_EQ(news->Layout().Offset(), resting);
  EXPECT_EQ(news->Layout().Highlighted(), 0);
  MoveMouse(wxPoint(410, 150));
  ASSERT_TRUE(uitest::PumpUntil([&] { return news->Layout().Offset() != resting; }));

  // Disabled: grey and still.
  news->Disable();
  EXPECT_FALSE(news->IsScrolling());
  const int still = news->Layout().Offset();
  const wxImage grey = uitest::Capture(news);
  uitest::Pump(200);
  EXPECT_EQ(news->Layout().Offset(), still);
  ASSERT_TRUE(grey.IsOk());
  EXPECT_EQ(CountPixels(grey, [](int r, int g, int b) { return std::max({r, g, b}) - std::min({r, g, b}) > 40 &&
                                                               !(r == 200 && g == 230 && b == 200); }),
            0);
  EXPECT_GT(CountPixels(grey, [](int r, int g, int b) { return r < 180 && g < 180 && b < 180; }), 20);
  uitest::SaveShot(panel, "hyper_link_disabled");
  news->Enable();
  ASSERT_TRUE(uitest::PumpUntil([&] { return news->IsScrolling() && news->Layout().Offset() != still; }));
}
