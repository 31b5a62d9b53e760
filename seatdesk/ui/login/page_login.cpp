// The login dialog's window: template 104 laid out in dialog units, the
// background picture with its red status line, and the login flow's view.
#include "login/page_login.h"

#include <atomic>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>

#include "common/art.h"
#include "common/dialog_units.h"
#include "config/config.h"
#include "config/config_user.h"
#include "controls/regular_edit.h"
#include "env/env.h"
#include "login/login_memory.h"
#include "login/login_texts.h"
#include "login/page_login_texts.h"
#include "runtime/trace.h"

namespace {

constexpr const char* kModule = "page_login";
// The template's size in dialog units; only its width is used, for the client size below.
const wxSize kTemplateUnits(211, 160);
// The template ends 3 units below its buttons, where a Windows dialog's
// frame adds its own edge; without one they would sit on the window's edge.
// The client area goes on to a dialog's usual margin below them.
constexpr int kButtonsBottomUnits = 143 + 14;
constexpr int kMarginUnits = 7;
// Client area in dialog units: 211 wide and 143 + 14 + 7 = 164 high, converted to pixels in the
// constructor.
const wxSize kClientUnits(kTemplateUnits.x, kButtonsBottomUnits + kMarginUnits);
const wxColour kStatusColour(255, 0, 0);

// g_live counts dialogs now alive and g_created every one made so far; both are atomic and are
// read through LiveCount and CreatedCount.
std::atomic<int> g_live{0};
std::atomic<int> g_created{0};

wxString Text(const std::string& utf8) { return wxString::FromUTF8(utf8); }
std::string Utf8(const wxString& text) { return text.utf8_string(); }

// A template rectangle in dialog units, converted to pixels by dlgunits.
wxRect Place(int x, int y, int w, int h) { return dlgunits::ToPixels(wxRect(x, y, w, h)); }

// Null when g_config is missing or is not an IConfigUser; GetLoginPrefill takes null, and OnOnline
// checks before use.
std::shared_ptr<config::IConfigUser> ConfigUser() {
  return std::dynamic_pointer_cast<config::IConfigUser>(qel::env::g_config);
}

} // namespace

// Order matters: the controls must exist before m_status attaches to the IDC_STATUS label and
// before Prefill fills them, and m_flow is made before the handlers that call it are bound.
CPageLogin::CPageLogin(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Text(qel::login::kTextTitle), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxDIALOG_NO_PARENT) {
  ++g_live;
  ++g_created;
  SetClientSize(dlgunits::ToPixels(kClientUnits));
  // The application's icon, with its own small one.
  wxIconBundle icons = res::LoadIconResource(res::kIconApp);
  // The small icons are added to the application's bundle, so the window has both sizes.
  const wxIconBundle small = res::LoadIconResource(res::kIconSmall);
  for (size_t i = 0; i < small.GetIconCount(); ++i)
    icons.AddIcon(small.GetIconByIndex(i));
  SetIcons(icons);
  m_background.LoadResource(res::kBmpLoginBackground);
  CreateControls();
  // The hidden status label only gives m_status its place; m_status paints the text itself, in red
  // and in this dialog's font.
  m_status.Attach(FindWindow(IDC_STATUS));
  m_status.colour = kStatusColour;
  m_status.fontWindow = this;
  // The flow gets this dialog as its private View base, so the flow's SetStatus, EnableInputs,
  // SetFocus and OnOnline calls land in the overrides here.
  m_flow = std::make_unique<qel::login::LoginFlow>(static_cast<qel::login::LoginFlow::View&>(*this));
  Prefill();
  Centre();

  // With wxBG_STYLE_PAINT nothing erases the background beforehand; OnPaint clears it and draws
  // everything.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CPageLogin::OnPaint, this);
  Bind(wxEVT_BUTTON, &CPageLogin::OnOK, this, IDC_LOGIN);
  Bind(wxEVT_BUTTON, &CPageLogin::OnCancel, this, IDC_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, &CPageLogin::OnClose, this);
  Bind(wxEVT_SHOW, &CPageLogin::OnShow, this);
}

CPageLogin::~CPageLogin() {
  // The flow detaches from the session and drops its requests while the
  // window still exists.
  m_flow.reset();
  --g_live;
}

int CPageLogin::LiveCount() { return g_live; }

int CPageLogin::CreatedCount() { return g_created; }

void CPageLogin::CreateControls() {
  struct Label {
    int id;
    const char* text;
    wxRect units;
  };
  const Label labels[] = {
      {IDC_ACCOUNT_LABEL, qel::login::kTextAccountLabel, {17, 76, 35, 8}},
      {IDC_AGENT_NUMBER_LABEL, qel::login::kTextAgentNumberLabel, {17, 93, 35, 8}},
      {IDC_PASSWORD_LABEL, qel::login::kTextPasswordLabel, {17, 110, 35, 8}},
  };
  for (const auto& label : labels) {
    const wxRect r = dlgunits::ToPixels(label.units);
    // Room for the whole caption: the template's width was measured in
    // another font.
    new wxStaticText(this, label.id, Text(label.text), r.GetPosition(), wxDefaultSize);
  }
  const wxRect account = Place(57, 73, 91, 13);
  m_account = new CRegularEdit(this, IDC_ACCOUNT, wxString(), account.GetPosition(), account.GetSize());
  const wxRect agent = Place(57, 89, 91, 14);
  m_agentNumber = new CRegularEdit(this, IDC_AGENT_NUMBER, wxString(), agent.GetPosition(), agent.GetSize());
  const wxRect password = Place(57, 106, 91, 14);
  m_password = new CRegularEdit(this, IDC_PASSWORD, wxString(), password.GetPosition(), password.GetSize(),
                                wxTE_PASSWORD);
  const wxRect status = Place(31, 58, 150, 8);
  auto* statusLabel = new wxStaticText(this, IDC_STATUS, wxString(), status.GetPosition(), status.GetSize());
  // The label stays hidden: its text is never set, and OnPaint draws the status over the
  // background picture instead.
  statusLabel->Hide();
  const wxRect busy = Place(57, 127, 50, 10);
  m_busy = new wxCheckBox(this, IDC_BUSY, Text(qel::login::kTextBusyAfterLogin), busy.GetPosition(), wxDefaultSize);
  // Taller than its row here: centred on it, it keeps clear of the buttons.
  m_busy->Move(busy.x, busy.y + (busy.height - m_busy->GetSize().y) / 2);
  const wxRect ok = Place(57, 143, 50, 14);
  m_ok = new wxButton(this, IDC_LOGIN, Text(qel::login::kTextLogin), ok.GetPosition(), ok.GetSize());
  const wxRect cancel = Place(113, 143, 50, 14);
  new wxButton(this, IDC_CANCEL, Text(qel::login::kTextCancel), cancel.GetPosition(), cancel.GetSize());
  // Enter presses the login button as the default and Escape goes to the cancel button, so keys
  // take the same path as clicks, through OnOK and OnCancel.
  m_ok->SetDefault();
  SetAffirmativeId(IDC_LOGIN);
  SetEscapeId(IDC_CANCEL);

  // Account and password take up to 20 characters and the agent number 4; only the account and
  // agent number edits get an input pattern.
  m_account->SetMaxLength(kAccountChars);
  m_agentNumber->SetMaxLength(kAgentNumberChars);
  m_password->SetMaxLength(kPasswordChars);
  m_account->SetPattern(kAccountRule);
  m_agentNumber->SetPattern(kAgentNumberRule);
}

void CPageLogin::Prefill() {
  const auto user = ConfigUser();
  const qel::login::LoginPrefill prefill = qel::login::GetLoginPrefill(user.get());
  m_account->ChangeValue(Text(prefill.account));
  m_agentNumber->ChangeValue(Text(prefill.agentNumber));
  m_password->ChangeValue(Text(prefill.password));
  m_busy->SetValue(prefill.busyAfterLogin);
}

// Checks account, agent number and password in that order and focuses the first empty one; with
// all three filled, focus is left where it is. A prefilled account and number put the cursor in
// the password.
void CPageLogin::FocusFirstEmpty() {
  for (CRegularEdit* edit : {m_account, m_agentNumber, m_password}) {
    if (edit->IsEmpty()) {
      edit->SetFocus();
      return;
    }
  }
}

void CPageLogin::EndModal(int code) {
  // Here only OnOnline passes wxID_OK, after the flow has succeeded; every other code with a login
  // still running cancels it before the modal loop ends.
  if (code != wxID_OK && m_flow && m_flow->IsInProgress()) {
    PTRACE(3, kModule, "INFO\tCPageLogin ended during a login, login abandoned");
    m_flow->Cancel();
  }
  wxDialog::EndModal(code);
}

void CPageLogin::SetStatus(const std::string& text) {
  // Refresh followed by Update repaints at once, so a status set during a long step shows before
  // control returns to the event loop.
  m_status.text = Text(text);
  Refresh();
  Update();
}

void CPageLogin::EnableInputs(bool enable) {
  // Every child except the cancel button, labels included, so a login in progress can still be
  // cancelled.
  for (wxWindow* child : GetChildren())
    if (child->GetId() != IDC_CANCEL)
      child->Enable(enable);
}

void CPageLogin::SetFocus(qel::login::LoginFlow::Field field) {
  // Field values are used as window ids; a field with no matching child does nothing.
  if (wxWindow* window = FindWindow(int(field)))
    window->SetFocus();
}

void CPageLogin::OnOnline() {
  // The values are stored before the dialog ends; with no configuration user nothing is stored,
  // but the dialog still ends with wxID_OK.
  if (const auto user = ConfigUser())
    qel::login::StoreLogin(*user, Utf8(m_account->GetValue()), Utf8(m_agentNumber->GetValue()), m_busy->GetValue());
  EndModal(wxID_OK);
}

void CPageLogin::OnOK(wxCommandEvent&) {
  m_flow->Start(Utf8(m_account->GetValue()), Utf8(m_agentNumber->GetValue()), Utf8(m_password->GetValue()));
}

void CPageLogin::OnCancel(wxCommandEvent&) {
  // The flow decides: when Cancel returns false, the dialog stays open.
  if (m_flow->Cancel())
    EndModal(wxID_CANCEL);
}

void CPageLogin::OnClose(wxCloseEvent& event) {
  // Closing from the title bar is vetoed while the flow refuses to close.
  if (!m_flow->Close()) {
    event.Veto();
    return;
  }
  EndModal(wxID_CANCEL);
}

void CPageLogin::OnShow(wxShowEvent& event) {
  // Skipped first so that the base class still handles the show event.
  event.Skip();
  if (event.IsShown())
    FocusFirstEmpty();
}

void CPageLogin::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize client = GetClientSize();
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  // The picture fills the whole client area; pixels in the key colour are not drawn, so the
  // cleared background colour shows through.
  m_background.DrawTransparent(&dc, 0, 0, client.x, client.y, res::KeyColour(), 0, 0);
  // Centred across the dialog at the hidden label's height.
  m_status.shown = 0;
  m_status.Draw(dc);
  // rect.width is read after a first Draw with shown = 0, and x is set from it so the second Draw
  // is centred: a 300-px client with 120-px text gives x = 90.
  m_status.rect.x = (client.x - m_status.rect.width) / 2;
  m_status.shown = 1;
  m_status.Draw(dc);
}
