// CPageLogin: the modal dialog an agent logs in with. It lays out the
// account, agent number and password over its background picture, writes
// the login's messages in red on that picture, and leaves every decision to
// the login flow it drives. Built after the services, on the GUI thread.
#pragma once

#include <memory>
#include <string>

#include <wx/dialog.h>

#include "controls/bitmap_ex.h"
#include "controls/static_ctrl.h"
#include "login/login_flow.h"

class CRegularEdit;
class wxButton;
class wxCheckBox;
class wxPaintEvent;
class wxCommandEvent;
class wxCloseEvent;
class wxShowEvent;

class CPageLogin : public wxDialog, private qel::login::LoginFlow::View {
public:
  static constexpr int kTemplateId = 104;
  enum {
    IDC_LOGIN = 1,
    IDC_CANCEL = 2,
    IDC_ACCOUNT = 1001,
    IDC_AGENT_NUMBER = 1002,
    IDC_PASSWORD = 1003,
    IDC_STATUS = 1053,
    IDC_BUSY = 1081,
    IDC_ACCOUNT_LABEL = 1063,
    IDC_AGENT_NUMBER_LABEL = 1064,
    IDC_PASSWORD_LABEL = 1065,
  };
  static constexpr int kAccountChars = 20;
  static constexpr int kAgentNumberChars = 4;
  static constexpr int kPasswordChars = 20;
  static constexpr const wchar_t* kAccountRule = L"(!/d/e)[/u/l/d_]";
  static constexpr const wchar_t* kAgentNumberRule = L"[/d]";

  // The frame passes no parent (the desktop). The services must exist.
  explicit CPageLogin(wxWindow* parent);
  ~CPageLogin() override;

  // Any end but IDOK abandons a running login first, as Cancel would, so
  // that nothing of this dialog acts on the services that replace them.
  void EndModal(int code) override;

  wxString GetStatusText() const { return m_status.text; }
  wxColour GetStatusColour() const { return m_status.colour; }
  bool IsLoginInProgress() const { return m_flow && m_flow->IsInProgress(); }
  // Dialogs alive in the process (at most one at a time), and made so far.
  static int LiveCount();
  static int CreatedCount();

private:
  // LoginFlow::View.
  void SetStatus(const std::string& text) override;
  void EnableInputs(bool enable) override;
  void SetFocus(qel::login::LoginFlow::Field field) override;
  void OnOnline() override;

  void CreateControls();
  void Prefill();
  void FocusFirstEmpty();
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnShow(wxShowEvent& event);
  void OnPaint(wxPaintEvent& event);

  std::unique_ptr<qel::login::LoginFlow> m_flow;
  CRegularEdit* m_account = nullptr;
  CRegularEdit* m_agentNumber = nullptr;
  CRegularEdit* m_password = nullptr;
  wxCheckBox* m_busy = nullptr;
  wxButton* m_ok = nullptr;
  CBitmapEx m_background;
  StaticCtrl m_status;
};
