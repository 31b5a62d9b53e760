// The navigation bar: template 111's buttons, its five links and their
// commands.
#include "pages/page_navigation.h"

#include <string>

#include <wx/button.h>
#include <wx/statline.h>

#include "cmd/request_queue.h"
#include "cmd/web_ctrl_msg.h"
#include "cmd/web_msg.h"
#include "common/dialog_units.h"
#include "controls/button_ex.h"
#include "env/env.h"
#include "pages/navigation_caption.h"
#include "pages/navigation_icons.h"
#include "web/page_web.h"

namespace env = qel::env;

namespace {

// Template size in dialog units for CPageBase::Create; the rectangles in Create use the same units
// and go through dlgunits::ToPixels, while every constant from kMargin down is in pixels and used
// by OnSize.
const wxSize kTemplateUnits(423, 18);
// A placeholder rectangle for each link at creation; OnSize gives every link its real place and
// size.
const wxRect kLinkInitialRect(0, 0, 100, 30);
// Hover colour of the links; kLinkColour below covers both the normal and the visited state, so a
// visited link looks the same as one never clicked.
const wxColour kHoverColour(7, 90, 173);
const wxColour kLinkColour(0, 0, 0);
constexpr int kMargin = 6;
constexpr int kButtonSide = 23;
constexpr int kHomeGap = 26;
constexpr int kHomeWidth = 58;
constexpr int kLinkWidth = 85;
constexpr int kLinkHeight = 23;

// Captions by link index, in the order Link() documents; used for the hidden template buttons and,
// as UTF-8, passed with each address to NavigationCaption.
const wchar_t* const kTitles[CPageNavigation::kLinkCount] = {L"首页", L"客户资料", L"受理记录", L"修改密码",
                                                              L"话机绑定"};

// Without a request queue the command is dropped without a trace; the cast gives null for an
// object that is not a cmd::ICmd.
void Post(const std::shared_ptr<pelta::IBase>& command) {
  if (env::g_requestQueue)
    env::g_requestQueue->Post(std::dynamic_pointer_cast<cmd::ICmd>(command));
}

} // namespace

// A click becomes an open-page command carrying the URL as UTF-8, carried out by the web pages; it
// returns 1 whether or not a queue took the command.
int CUrlNavigation::OnLinkClick(wxWindow*, const wxString& url) {
  auto message = cmd::IWebMsg::New();
  message->SetKind(cmd::IWebMsg::e_open);
  message->SetText(url.utf8_string());
  Post(message);
  return 1;
}

// Order matters: the buttons exist before the bindings and before OnInitDialog, which sets their
// icons and adds the links; back, forward and refresh all go to OnBack, which picks the operation
// by the event id.
bool CPageNavigation::Create(wxWindow* parent) {
  if (!CPageBase::Create(kTemplateId, parent, kTemplateUnits))
    return false;
  // Size and position come from the same unit rectangle; the position is set after construction.
  auto button = [this](int id, const wxString& text, const wxRect& units) {
    auto* b = new CButtonEx(this, id, text, wxDefaultPosition, dlgunits::ToPixels(units).GetSize());
    b->SetPosition(dlgunits::ToPixels(units).GetPosition());
    // A plain push button: the arrow cursor, not a link's hand.
    b->SetCursor(wxNullCursor);
    b->SetToolTip(text);
    return b;
  };
  m_back = button(kBackId, L"<-", wxRect(0, 3, 46, 15));
  m_forward = button(kForwardId, L"->", wxRect(51, 3, 46, 15));
  m_refresh = button(kRefreshId, L"刷新", wxRect(102, 3, 50, 14));
  new wxStaticLine(this, wxID_ANY, wxPoint(0, 0), dlgunits::ToPixels(wxSize(422, 1)));
  // Hidden buttons keep the template's ids present as windows; the visible links stand in for
  // them.
  for (int i = 0; i < kLinkCount; ++i)
    (new wxButton(this, kHiddenIds[i], kTitles[i]))->Hide();

  Bind(wxEVT_SIZE, &CPageNavigation::OnSize, this);
  Bind(EVT_NAVBAR_UPDATE, &CPageNavigation::OnNavBarUpdate, this);
  Bind(wxEVT_BUTTON, &CPageNavigation::OnBack, this, kBackId);
  Bind(wxEVT_BUTTON, &CPageNavigation::OnBack, this, kForwardId);
  Bind(wxEVT_BUTTON, &CPageNavigation::OnBack, this, kRefreshId);
  OnInitDialog();
  return true;
}

void CPageNavigation::OnInitDialog() {
  m_back->SetIcon(ui::NavigationIcon(ui::kIconBack));
  m_forward->SetIcon(ui::NavigationIcon(ui::kIconForward));
  m_refresh->SetIcon(ui::NavigationIcon(ui::kIconRefresh));

  // Pointers into the login's addresses, in the same order as kTitles, so link i gets title i.
  const std::string* addresses[kLinkCount] = {&env::g_homeUrl, &env::g_customerInfoUrl, &env::g_callLogUrl,
                                              &env::g_setPasswordUrl, &env::g_bindPhoneUrl};
  for (int i = 0; i < kLinkCount; ++i) {
    auto* link = new CUrlNavigation;
    // A link that fails to create is skipped and its slot stays null; OnSize checks for that.
    if (!link->Create(0, kLinkInitialRect, this, wxID_ANY)) {
      delete link;
      continue;
    }
    link->SetText(wxString::FromUTF8(ui::NavigationCaption(*addresses[i], wxString(kTitles[i]).utf8_string())));
    link->SetColors(kHoverColour, HyperLinkLayout::kHoverColour);
    link->SetColors(kLinkColour, HyperLinkLayout::kLinkColour | HyperLinkLayout::kVisitedColour);
    link->Show();
    m_links[i] = link;
  }

  // Every static line among the children, here the one made in Create, is widened to
  // kSeparatorWidth pixels and keeps its height.
  for (auto* child : GetChildren()) {
    if (auto* line = dynamic_cast<wxStaticLine*>(child))
      line->SetSize(wxSize(kSeparatorWidth, line->GetSize().y));
  }
}

CButtonEx* CPageNavigation::Button(int id) const {
  return dynamic_cast<CButtonEx*>(FindWindow(id));
}

void CPageNavigation::OnSize(wxSizeEvent& event) {
  event.Skip();
  const wxSize side(kButtonSide, kButtonSide);
  // Each button starts kMargin after the previous one's right edge: back at x 6 to 28, forward 35
  // to 57, refresh 64 to 86, then x = 86 + 1 + 26 = 113 for home.
  m_back->SetSize(wxRect(wxPoint(kMargin, kMargin), side));
  m_forward->SetSize(wxRect(wxPoint(m_back->GetRect().GetRight() + 1 + kMargin, kMargin), side));
  m_refresh->SetSize(wxRect(wxPoint(m_forward->GetRect().GetRight() + 1 + kMargin, kMargin), side));
  int x = m_refresh->GetRect().GetRight() + 1 + kHomeGap;
  // Home is 58 wide, the rest 85, each followed by kMargin: links at 113, 177, 268, 359 and 450; a
  // null link still advances x, so the others keep their places.
  for (int i = 0; i < kLinkCount; ++i) {
    const int width = i == 0 ? kHomeWidth : kLinkWidth;
    if (m_links[i])
      m_links[i]->SetSize(wxRect(x, kMargin, width, kLinkHeight));
    x += width + kMargin;
  }
  Refresh();
  Update();
}

// The int says whether back is possible, the extra long whether forward is; each gets the matching
// on or off icon and its enabled state.
void CPageNavigation::OnNavBarUpdate(wxCommandEvent& event) {
  const bool back = event.GetInt() != 0;
  const bool forward = event.GetExtraLong() != 0;
  m_back->SetIcon(ui::NavigationIcon(back ? ui::kIconBack : ui::kIconBackOff));
  m_back->Enable(back);
  m_forward->SetIcon(ui::NavigationIcon(forward ? ui::kIconForward : ui::kIconForwardOff));
  m_forward->Enable(forward);
}

void CPageNavigation::OnBack(wxCommandEvent& event) {
  auto command = cmd::IWebCtrlMsg::New();
  switch (event.GetId()) {
  case kBackId:
    command->SetOp(cmd::IWebCtrlMsg::e_back);
    break;
  case kForwardId:
    command->SetOp(cmd::IWebCtrlMsg::e_forward);
    break;
  // Only the three bound ids arrive here, so anything but back and forward is refresh.
  default:
    command->SetOp(cmd::IWebCtrlMsg::e_refresh);
  }
  Post(command);
}
