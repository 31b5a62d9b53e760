// The plain loop: dispatch one step at a time, sleep on the queue between.
#include "msgwin/plain_loop.h"

#include "msgwin/message_queue.h"
#include "runtime/tick.h"
#include "thread_queue.h"

namespace msgwin {

PlainLoop::PlainLoop() : m_queue(detail::CurrentQueue()) {}

PlainLoop::~PlainLoop() = default;

void PlainLoop::Run() {
  // A quit is taken once the queue has run dry, so records posted before it
  // are still delivered.
  for (;;) {
    if (m_queue->DispatchPending(1) != 0)
      continue;
    if (m_queue->TakeQuit())
      return;
    m_queue->WaitForWork(kInfinite, true);
  }
}

void PlainLoop::Quit() { m_queue->Quit(); }

bool PlainLoop::RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
  const std::uint32_t start = rt::Tick();
  for (;;) {
    if (done())
      return true;
    std::uint32_t elapsed = rt::Tick() - start;
    if (elapsed >= timeoutMs)
      return done();
    if (m_queue->DispatchPending(1) == 0)
      m_queue->WaitForWork(timeoutMs - elapsed, false);
  }
}

} // namespace msgwin
