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
#include "cmd/web_msg.h"
#include "config/config_user.h"
#include "msgwin/wx_loop.h"
#include "pages/call_counters.h"
#include "pages/page_main.h"
#include "pages/page_tool_bar.h"
#include "protocol/ymp_enums.h"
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
    }
  }
  std::vector<std::pair<int, std::string>> posted;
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
    return wxDynamicCast(page->GetToolBar()->FindWindow(CPageToolBar::kBusyId), wxToggleButton);
  }
  // Through the call bar's busy toggle, the one way an agent changes it.
  void SetBusy(bool busy) {
    ASSERT_TRUE(Busy());
    ASSERT_TRUE(uitest::PumpUntil([&] { return Busy()->IsEnabled(); }, kWaitMs));
    Busy()->SetValue(busy);
    wxCommandEvent toggled(wxEVT_TOGGLEBUTTON, CPageToolBar::kBusyId);
    Busy()->ProcessWindowEvent(toggled);
  }

  std::shared_ptr<WebMessages> messages = std::make_shared<WebMessages>();
  std::unique_ptr<msgwin::WxLoopBackend> loop;
  wxFrame* frame = nullptr;
  CPageMain* page = nullptr;
};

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
