// qel::login::LoginFlow: what the login dialog decides, without the window.
// It checks the typed fields, fetches the token and the signed authentication
// reply over HTTP, stores what the reply grants in qel::env and logs in
// through the client-session adapter, each step guarded by a 10-second timer;
// the dialog shows what the View is told. Its hidden window takes the request
// completions, the adapter's outcome and the timer, so everything but the
// HTTP request itself runs on the GUI thread that built it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "login/html_fetch.h"
#include "msgwin/message_window.h"

namespace qel::client {
class IClient;
}

namespace qel::login {

inline constexpr unsigned WM_LOGIN_SESSION_ERROR = msgwin::kUserMessage + 1;
inline constexpr unsigned WM_LOGIN_ONLINE = msgwin::kUserMessage + 3;
inline constexpr std::uintptr_t TIMER_LOGIN = 10000;
inline constexpr uint32_t kLoginStepMs = 10000;

class LoginFlow {
public:
  enum Field { e_fieldAccount = 1001, e_fieldAgentNumber = 1002, e_fieldPassword = 1003 };
  enum Step { e_stepStart = 0, e_stepToken = 1, e_stepAuth = 2, e_stepSession = 3 };

  // The dialog's side. Called on the GUI thread, never while the flow waits.
  class View {
  public:
    virtual ~View() = default;
    // The status line; redrawn at once. "" clears it.
    virtual void SetStatus(const std::string& text) = 0;
    // Every input and the OK button; Cancel stays enabled.
    virtual void EnableInputs(bool enable) = 0;
    virtual void SetFocus(Field field) = 0;
    // The session is online: store the account data and end with IDOK.
    virtual void OnOnline() = 0;
  };

  // GUI thread, with qel::env::g_client built. The redirect server of the
  // endpoints (the settings may override it).
  explicit LoginFlow(View& view);
  // `redirectServer` is "host:port".
  LoginFlow(View& view, std::string redirectServer);
  ~LoginFlow();
  LoginFlow(const LoginFlow&) = delete;
  LoginFlow& operator=(const LoginFlow&) = delete;

  // OK: true when a login started; false when a field is empty (the status
  // says which and the focus goes there).
  bool Start(const std::string& account, const std::string& agentNumber, const std::string& password);
  // Cancel: abandons a running request, then as Close.
  bool Cancel();
  // The close box: true when the dialog may end (no login running and the
  // adapter idle or ended); otherwise the login is abandoned and the dialog
  // stays, its inputs enabled and its status empty.
  bool Close();

  bool IsInProgress() const { return m_inProgress; }
  // The step whose answer is awaited (e_stepStart when none).
  Step GetStep() const { return m_step; }
  msgwin::WindowHandle GetWindow() const { return m_window; }

private:
  class PageLoginHandle;

  int AdvanceLogin(int step, const std::string& reply);
  void FetchStep(Step step, const std::string& address);
  void OnClientUpdate(qel::client::IClient& client);
  msgwin::LResult OnMessage(unsigned message, msgwin::WParam wparam, msgwin::LParam lparam);
  void OnFetched(const FetchedReply& fetched);
  void OnSessionError(int code);
  void OnOnline();
  void OnTimer();
  // Ends the running attempt: later completions of it are stale.
  void Abandon();
  void Fail(const std::string& text, bool focusPassword = false);
  void ArmTimer();
  void KillTimer();

  View& m_view;
  const std::string m_redirectServer;
  msgwin::WindowHandle m_window = 0;
  std::unique_ptr<HtmlFetchThread> m_fetch;
  std::shared_ptr<PageLoginHandle> m_handle;
  std::string m_account;
  std::string m_agentNumber;
  std::string m_password;
  bool m_inProgress = false;
  Step m_step = e_stepStart;
  // Tags each request and session step; a completion of another is dropped.
  uint64_t m_generation = 0;
};

} // namespace qel::login
