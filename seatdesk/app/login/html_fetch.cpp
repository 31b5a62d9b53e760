// The login's request job.
#include "login/html_fetch.h"

#include <memory>

#include "runtime/trace.h"

namespace qel::login {
namespace {
constexpr const char* kModule = "html_fetch";
}

HtmlFetchThread::HtmlFetchThread(msgwin::WindowHandle window, const rt::HttpClient::Limits& limits)
    : m_window(window), m_client(limits) {}

HtmlFetchThread::~HtmlFetchThread() {
  // The run uses the client, a member: it must end before the members go.
  Cancel();
  WaitForCompletion();
}

bool HtmlFetchThread::Fetch(uint64_t generation, int step, const std::string& address,
                            rt::HttpClient::Resend resend) {
  Cancel();
  WaitForCompletion();
  m_client.Rearm();
  m_generation = generation;
  m_step = step;
  m_address = address;
  m_resend = resend;
  return Start();
}

void HtmlFetchThread::Cancel() { m_client.Abort(); }

void HtmlFetchThread::Main() {
  auto fetched = std::make_unique<FetchedReply>();
  fetched->generation = m_generation;
  fetched->step = m_step;
  fetched->reply = m_client.Get(m_address, m_resend);
  PTRACE(4, kModule, "INFO\tHtmlFetchThread step " << m_step << " done, outcome " << fetched->reply.outcome);
  const auto lparam = reinterpret_cast<msgwin::LParam>(fetched.get());
  // A window that is gone frees the record unread.
  msgwin::Post(m_window, WM_LOGIN_FETCHED, m_step, lparam, msgwin::Payload(std::move(fetched)));
}

} // namespace qel::login
