// HtmlFetchThread: one HTTP request of the login at a time, run as a pool
// job; its completion goes to the login's window as a posted record that
// carries the reply, tagged with the request's generation so that the login
// can tell a current answer from an abandoned one. Fetch and Cancel belong to
// the GUI thread; the request itself never blocks it.
#pragma once

#include <cstdint>
#include <string>

#include "msgwin/message_window.h"
#include "runtime/http_client.h"
#include "runtime/pooled_thread.h"

namespace qel::login {

inline constexpr unsigned WM_LOGIN_FETCHED = msgwin::kUserMessage + 5;

// The record of WM_LOGIN_FETCHED (its lparam; wparam is the step).
struct FetchedReply {
  uint64_t generation = 0;
  int step = 0;
  rt::HttpReply reply;
};

class HtmlFetchThread : public PPooledThread {
public:
  HtmlFetchThread(msgwin::WindowHandle window, const rt::HttpClient::Limits& limits);
  // Aborts a running request and waits for its short end.
  ~HtmlFetchThread() override;

  // Aborts a running request, then starts this one. false when the pool
  // refused the job (no completion will come).
  bool Fetch(uint64_t generation, int step, const std::string& address,
             rt::HttpClient::Resend resend = rt::HttpClient::e_mayResend);
  // Ends a running request at once; its completion still comes, as aborted.
  void Cancel();

protected:
  void Main() override;

private:
  const msgwin::WindowHandle m_window;
  // Written by Fetch only while no run is active; read by the run.
  uint64_t m_generation = 0;
  int m_step = 0;
  std::string m_address;
  rt::HttpClient::Resend m_resend = rt::HttpClient::e_mayResend;
  rt::HttpClient m_client;
};

} // namespace qel::login
