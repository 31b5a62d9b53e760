// The wx backend: a wake-up from any thread becomes one queued wx call that
// drains our queue; a one-shot wxTimer wakes the loop for our next timer.
#include "msgwin/wx_loop.h"

#include <wx/app.h>
#include <wx/event.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "msgwin/message_queue.h"
#include "runtime/tick.h"

namespace msgwin {
namespace {

// Records handled per wx call, so the wx loop keeps its own events flowing
// under a flood of posts.
constexpr std::size_t kDrainBatch = 256;
// Under the test clock our timers are polled, since real time says nothing.
constexpr int kTestClockPollMs = 5;

} // namespace

// Lives on the GUI thread and dies there.
class WxLoopBackend::Pump : public wxEvtHandler {
public:
  explicit Pump(std::function<void()> wake) : m_wake(std::move(wake)), m_timer(this) {
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Drain(); });
  }
  ~Pump() override { m_timer.Stop(); }

  void Drain() {
    m_pending = false;
    DispatchPending(kDrainBatch);
    if (PostedCount() > 0) {
      m_wake();
      return;
    }
    auto delay = NextTimerDelay();
    if (!delay) {
      m_timer.Stop();
      return;
    }
    if (*delay == 0) {
      m_wake();
      return;
    }
    int ms = int(std::min<std::uint32_t>(*delay, 0x7FFFFFFF));
    if (rt::IsTestClock())
      ms = std::min(ms, kTestClockPollMs);
    m_timer.StartOnce(ms);
  }

  // Any thread; the caller holds the link's lock, so the pump is alive.
  void Schedule() {
    if (!m_pending.exchange(true))
      CallAfter([this] { Drain(); });
  }

private:
  std::function<void()> m_wake;
  std::atomic<bool> m_pending{false};
  wxTimer m_timer;
};

// What wakers on other threads hold: it may outlive the pump, never touches
// it after the backend is gone.
struct WxLoopBackend::Link {
  std::mutex mutex;
  Pump* pump = nullptr;

  void Wake() {
    std::lock_guard<std::mutex> lock(mutex);
    if (pump)
      pump->Schedule();
  }
};

WxLoopBackend::WxLoopBackend() : m_link(std::make_shared<Link>()) {
  std::weak_ptr<Link> weak = m_link;
  auto wake = [weak] {
    if (auto link = weak.lock())
      link->Wake();
  };
  m_pump = std::make_unique<Pump>(wake);
  {
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->pump = m_pump.get();
  }
  SetWaker(wake);
  // Records posted before the backend existed.
  m_link->Wake();
}

WxLoopBackend::~WxLoopBackend() {
  SetWaker({});
  {
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->pump = nullptr;
  }
  // wx drops the pump's queued calls with it.
  m_pump.reset();
}

} // namespace msgwin
