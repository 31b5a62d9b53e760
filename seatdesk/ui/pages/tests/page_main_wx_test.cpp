// The main page on screen, logged in at the loopback call centre: the call
// bar, the navigation bar's row and the web pages one under the other, the
// status bar's texts, the home page asked for, the online clock following
// the agent's presence and the call counters, and a resize.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/statusbr.h>
#include <wx/tglbtn.h>

#include "agent_desk.h"
#include "cmd/web_ctrl_msg.h"
#include "cmd/web_msg.h"
#include "controls/button_ex.h"
#include "config/config_user.h"
#include "msgwin/wx_loop.h"
#include "pages/call_counters.h"
#include "pages/navigation_icons.h"
#include "pages/page_main.h"
#include "pages/page_navigation.h"
#include "pages/page_tool_bar.h"
#include "protocol/ymp_enums.h"
#include "uitest/control_events.h"
#include "uitest/ui_wait.h"
#include "uitest/window_shot.h"
#include "web/page_web.h"

namespace {

namespace env = qel::env;
using namespace desktest;

const wxSize kViewSize(826, 564);
constexpr int kResizeStep = 10;
constexpr int kWaitMs = 20000;

wxString Text(const std::string& utf8) { return wxString::FromUTF8(utf8); }

// Every web message posted on the request queue.
class WebMessages : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable* source) override {
    auto* queue = dynamic_cast<cmd::IRequestQueue*>(source);
    if (!queue)
      return;
    std::vector<std::shared_ptr<cmd::ICmd>> commands;
    queue->Fetch(commands);
    for (const auto& c : commands) {
      if (auto web = std::dynamic_pointer_cast<cmd::IWebMsg>(c))
        posted.emplace_back(web->GetKind(), web->GetText());
      if (auto control = std::dynamic_pointer_cast<cmd::IWebCtrlMsg>(c))
        ops.push_back(control->GetOp());
    }
  }
  std::vector<std::pair<int, std::string>> posted;
  std::vector<int> ops;
};

// Logged in busy, so the clock waits for the agent to go idle.
class MainPageTest : public AgentDesk {
protected:
  void SetUp() override {
    AgentDesk::SetUp();
    if (HasFatalFailure())
      return;
    // A wx log box would wait for a click nobody makes.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    std::dynamic_pointer_cast<config::IConfigUser>(env::g_config)->SetLoginState(e_subState_busy);
    LogIn();
    if (HasFatalFailure())
      return;
    Observable(env::g_requestQueue).Attach(messages);
    loop = std::make_unique<msgwin::WxLoopBackend>();
    frame = new wxFrame(nullptr, wxID_ANY, wxString(L"座席"), wxPoint(0, 0), wxDefaultSize);
    frame->SetClientSize(kViewSize);
    auto* view = new wxPanel(frame);
    view->SetSize(kViewSize);
    page = new CPageMain;
    ASSERT_TRUE(page->Create(view));
    // Before the web pages have said anything.
    ASSERT_TRUE(page->GetNavigation());
    firstBack = page->GetNavigation()->Button(CPageNavigation::kBackId)->IsEnabled();
    firstForward = page->GetNavigation()->Button(CPageNavigation::kForwardId)->IsEnabled();
    page->SetSize(wxRect(wxPoint(0, 0), kViewSize));
    frame->Show();
    ASSERT_TRUE(uitest::PumpUntil([&] { return page->IsShownOnScreen(); }));
    // The home page has loaded: the busy toggle comes alive.
    env::g_currentUser->SetReadyStage(qel::user::IUser::e_homePageLoaded);
    Observable(env::g_currentUser).Notify();
  }
  void TearDown() override {
    if (frame)
      frame->Destroy();
    uitest::Pump(50);
    loop.reset();
    AgentDesk::TearDown();
  }

  wxString Part(int part) const { return page->GetStatusBar()->GetStatusText(part); }

  wxToggleButton* Busy() const {
    return dynamic_cast<wxToggleButton*>(page->GetToolBar()->FindWindow(CPageToolBar::kBusyId));
  }
  // Through the call bar's busy toggle, the one way an agent changes it.
  void SetBusy(bool busy) {
    ASSERT_TRUE(Busy());
    ASSERT_TRUE(uitest::PumpUntil([&] { return Busy()->IsEnabled(); }, kWaitMs));
    uitest::SetToggle(*page->GetToolBar(), CPageToolBar::kBusyId, busy);
  }

  std::shared_ptr<WebMessages> messages = std::make_shared<WebMessages>();
  std::unique_ptr<msgwin::WxLoopBackend> loop;
  wxFrame* frame = nullptr;
  CPageMain* page = nullptr;
  bool firstBack = false;
  bool firstForward = false;
};

void NavBarUpdate(CPageNavigation* bar, bool back, bool forward) {
  wxCommandEvent update(EVT_NAVBAR_UPDATE);
  update.SetInt(back);
  update.SetExtraLong(forward);
  bar->ProcessWindowEvent(update);
}

} // namespace

TEST_F(MainPageTest, LaysOutItsPagesCountsCallsAndTimeOnline) {
  EXPECT_EQ(page->GetId(), CPageMain::kTemplateId);
  // The three pages one under the other, the navigation bar's row between.
  ASSERT_TRUE(page->GetToolBar());
  ASSERT_TRUE(page->GetWebPages());
  const wxRect bar = page->GetToolBar()->GetRect();
  EXPECT_EQ(bar.GetTopLeft(), wxPoint(0, 0));
  const wxRect web = page->GetWebPages()->GetRect();
  EXPECT_EQ(web.GetTopLeft(), wxPoint(0, bar.GetBottom() + 1 + CPageMain::kNavigationHeight));
  EXPECT_EQ(web.GetSize(), wxSize(kViewSize.x, kViewSize.y - CPageMain::kWebHeightReserve));
  const wxRect status = page->GetStatusBar()->GetRect();
  EXPECT_EQ(status.GetBottom() + 1, kViewSize.y);
  EXPECT_EQ(status.GetWidth(), kViewSize.x);

  // The initial texts; busy after login keeps the clock still.
  EXPECT_EQ(Part(0), Text("座席号：" + env::g_agentNumber));
  EXPECT_EQ(Part(1), wxString(L"呼入电话：0"));
  EXPECT_EQ(Part(2), wxString(L"呼出电话：0"));
  EXPECT_EQ(Part(3), wxString(L"在线时间：0小时0分钟0秒"));
  EXPECT_EQ(Part(4), wxString(L"版本号：1.0.21"));
  EXPECT_FALSE(page->IsOnlineClockRunning());

  // The home page asked for as an address to open.
  ASSERT_FALSE(messages->posted.empty());
  EXPECT_EQ(messages->posted.front(), std::make_pair(int(cmd::IWebMsg::e_open), env::g_homeUrl));

  // Idle: the counters are read again and the clock ticks in its own format.
  const int inbound = g_inboundCallCount;
  const int outbound = g_outboundCallCount;
  g_inboundCallCount = inbound + 3;
  g_outboundCallCount = outbound + 2;
  SetBusy(false);
  EXPECT_TRUE(uitest::PumpUntil([&] { return page->IsOnlineClockRunning(); }, kWaitMs));
  EXPECT_EQ(Part(1), wxString::Format(L"呼入电话：%d", inbound + 3));
  EXPECT_EQ(Part(2), wxString::Format(L"呼出电话：%d", outbound + 2));
  EXPECT_TRUE(uitest::PumpUntil([&] { return Part(3).StartsWith(L"在线时间：0小时0分钟 "); }, kWaitMs)) << Part(3);
  uitest::SaveShot(frame, "main_page");

  // Busy stops it; a still clock keeps its text.
  SetBusy(true);
  EXPECT_TRUE(uitest::PumpUntil([&] { return !page->IsOnlineClockRunning(); }, kWaitMs));
  g_inboundCallCount = inbound;
  g_outboundCallCount = outbound;

  // Ten pixels taller: only the web pages grow and the status bar moves.
  page->SetSize(wxSize(kViewSize.x, kViewSize.y + kResizeStep));
  uitest::Pump(50);
  EXPECT_EQ(page->GetToolBar()->GetRect(), bar);
  EXPECT_EQ(page->GetWebPages()->GetRect(), wxRect(web.GetTopLeft(), web.GetSize() + wxSize(0, kResizeStep)));
  EXPECT_EQ(page->GetStatusBar()->GetRect(), wxRect(status.GetTopLeft() + wxPoint(0, kResizeStep), status.GetSize()));
}

// The opaque pixels of icon that the screen does not show at their place in
// the middle of button: 0 when the icon is drawn whole.
size_t IconPixelsMissing(wxWindow* button, int icon) {
  const wxImage shown = uitest::Capture(button);
  const wxImage own = ui::NavigationIcon(icon).ConvertToImage();
  if (!shown.IsOk() || !own.IsOk() || !own.HasAlpha())
    return size_t(-1);
  const wxPoint at((shown.GetWidth() - own.GetWidth()) / 2, (shown.GetHeight() - own.GetHeight()) / 2);
  size_t missing = 0;
  for (int y = 0; y < own.GetHeight(); ++y) {
    for (int x = 0; x < own.GetWidth(); ++x) {
      if (own.GetAlpha(x, y) != wxIMAGE_ALPHA_OPAQUE)
        continue;
      const int sx = at.x + x, sy = at.y + y;
      const bool same = sx >= 0 && sy >= 0 && sx < shown.GetWidth() && sy < shown.GetHeight() &&
                        shown.GetRed(sx, sy) == own.GetRed(x, y) && shown.GetGreen(sx, sy) == own.GetGreen(x, y) &&
                        shown.GetBlue(sx, sy) == own.GetBlue(x, y);
      missing += !same;
    }
  }
  return missing;
}

// Each button shows its icon whole in its 23 x 23 pixels, available or not.
TEST_F(MainPageTest, NavigationButtonsShowTheirIconsWhole) {
  CPageNavigation* nav = page->GetNavigation();
  const struct {
    const char* name;
    bool back, forward;
    int backIcon, forwardIcon;
  } states[] = {
      {"available", true, true, ui::kIconBack, ui::kIconForward},
      {"not_available", false, false, ui::kIconBackOff, ui::kIconForwardOff},
  };
  for (const auto& state : states) {
    SCOPED_TRACE(state.name);
    // The web pages report their own home page meanwhile: the state looked
    // at is put back before each look.
    const auto apply = [&] { NavBarUpdate(nav, state.back, state.forward); };
    const std::pair<int, int> buttons[] = {{CPageNavigation::kBackId, state.backIcon},
                                           {CPageNavigation::kForwardId, state.forwardIcon},
                                           {CPageNavigation::kRefreshId, ui::kIconRefresh}};
    for (const auto& [id, icon] : buttons) {
      CButtonEx* button = nav->Button(id);
      ASSERT_TRUE(button);
      EXPECT_EQ(button->GetSize(), wxSize(23, 23));
      EXPECT_TRUE(uitest::PumpUntil([&] { return apply(), IconPixelsMissing(button, icon) == 0; }, kWaitMs))
          << id << ": " << IconPixelsMissing(button, icon) << " pixels of icon " << icon << " missing";
    }
    apply();
    uitest::SaveShot(nav, std::string("navigation_icons_") + state.name);
  }
}

// The navigation bar within the page: its place and its controls' places,
// back and forward following the web pages, its buttons' and links' commands.
TEST_F(MainPageTest, NavigationBarFollowsTheWebPagesAndPostsCommands) {
  CPageNavigation* nav = page->GetNavigation();
  const wxRect bar = page->GetToolBar()->GetRect();
  EXPECT_EQ(nav->GetRect(), wxRect(0, bar.GetBottom() + 1, kViewSize.x, CPageMain::kNavigationHeight));

  struct Place {
    wxWindow* window;
    wxRect rect;
  };
  const Place places[] = {
      {nav->Button(CPageNavigation::kBackId), wxRect(6, 6, 23, 23)},
      {nav->Button(CPageNavigation::kForwardId), wxRect(35, 6, 23, 23)},
      {nav->Button(CPageNavigation::kRefreshId), wxRect(64, 6, 23, 23)},
      {nav->Link(0), wxRect(113, 6, 58, 23)},
      {nav->Link(1), wxRect(177, 6, 85, 23)},
      {nav->Link(2), wxRect(268, 6, 85, 23)},
      {nav->Link(3), wxRect(359, 6, 85, 23)},
      {nav->Link(4), wxRect(450, 6, 85, 23)},
  };
  for (const auto& place : places) {
    ASSERT_TRUE(place.window);
    EXPECT_EQ(place.window->GetRect(), place.rect) << place.window->GetId();
  }
  for (const int id : CPageNavigation::kHiddenIds) {
    ASSERT_TRUE(nav->FindWindow(id)) << id;
    EXPECT_FALSE(nav->FindWindow(id)->IsShown()) << id;
  }

  // Available until the web pages first report.
  EXPECT_TRUE(firstBack);
  EXPECT_TRUE(firstForward);
  auto* back = nav->Button(CPageNavigation::kBackId);
  auto* forward = nav->Button(CPageNavigation::kForwardId);
  NavBarUpdate(nav, false, false);
  EXPECT_FALSE(back->IsEnabled());
  EXPECT_FALSE(forward->IsEnabled());
  NavBarUpdate(nav, true, false);
  EXPECT_TRUE(back->IsEnabled());
  EXPECT_FALSE(forward->IsEnabled());
  NavBarUpdate(nav, false, true);
  EXPECT_FALSE(back->IsEnabled());
  EXPECT_TRUE(forward->IsEnabled());
  uitest::SaveShot(nav, "navigation_bar");

  for (const int id : {CPageNavigation::kBackId, CPageNavigation::kForwardId, CPageNavigation::kRefreshId}) {
    uitest::PressButton(*nav, id);
  }
  EXPECT_EQ(messages->ops, (std::vector<int>{cmd::IWebCtrlMsg::e_back, cmd::IWebCtrlMsg::e_forward,
                                             cmd::IWebCtrlMsg::e_refresh}));

  // A link's address goes to the web pages, not to a browser; they open it
  // before the page goes.
  ASSERT_TRUE(uitest::PumpUntil([&] { return page->GetWebPages()->Host().Count() == 1; }, kWaitMs));
  messages->posted.clear();
  EXPECT_EQ(nav->Link(1)->OnLinkClick(nav, Text(env::g_customerInfoUrl)), 1);
  EXPECT_EQ(messages->posted,
            (std::vector<std::pair<int, std::string>>{{cmd::IWebMsg::e_open, env::g_customerInfoUrl}}));
  EXPECT_TRUE(uitest::PumpUntil([&] { return page->GetWebPages()->Host().Count() == 2; }, kWaitMs));

  // The home link twice reuses the home tab. The call-log link after them
  // opens one more, so once it is there the home clicks were served.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(nav->Link(0)->OnLinkClick(nav, Text(env::g_homeUrl)), 1);
  EXPECT_EQ(nav->Link(2)->OnLinkClick(nav, Text(env::g_callLogUrl)), 1);
  EXPECT_TRUE(uitest::PumpUntil([&] { return page->GetWebPages()->Host().Count() >= 3; }, kWaitMs));
  uitest::Pump(100);
  EXPECT_EQ(page->GetWebPages()->Host().Count(), 3u);
}
