// The per-thread queue: sends first, then posted records in order, then timers.
#include "thread_queue.h"

#include <algorithm>
#include <chrono>

#include "msgwin/message_queue.h"
#include "registry.h"
#include "runtime/tick.h"

namespace msgwin::detail {
namespace {

// Compares through a signed difference so Tick wrap-around works: with due 5 and now 0xFFFFFFFE,
// due - now is 7, so the timer is not yet due; once now passes 5 the difference turns negative.
bool IsDue(const Timer& timer, std::uint32_t now) { return std::int32_t(timer.due - now) <= 0; }

// Spin briefly before sleeping: a lock held across a send is usually let go
// right after the reply.
constexpr int kWaitSpins = 64;
constexpr std::chrono::milliseconds kWaitPoll{1};

// Its destructor runs at thread exit and closes the thread's queue.
struct Holder {
  std::shared_ptr<ThreadQueue> queue;
  ~Holder() {
    if (queue)
      queue->Close();
  }
};
thread_local Holder t_holder;
// Trivially destructible, so it stays readable after t_holder is gone.
thread_local bool t_closed = false;

} // namespace

// After close, each call returns a new queue that is never stored, so each late call gets its own.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (t_closed)
    return std::make_shared<ThreadQueue>();
  if (!t_holder.queue)
    t_holder.queue = std::make_shared<ThreadQueue>();
  return t_holder.queue;
}

// The record is moved only on success; on a closed queue it stays with the caller, whose copy then
// frees the payload.
bool ThreadQueue::Enqueue(Record& record) {
  std::shared_ptr<std::function<void()>> waker;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
      return false;
    m_posted.push_back(std::move(record));
    // Copied under the lock and called by Wake after it is released, so a waker re-entering the
    // queue cannot deadlock and SetWaker cannot destroy it mid-call.
    waker = m_waker;
  }
  Wake(std::move(waker));
  return true;
}

bool ThreadQueue::EnqueueSend(SendRequest& request) {
  std::shared_ptr<std::function<void()>> waker;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
      return false;
    m_sends.push_back(&request);
    waker = m_waker;
  }
  Wake(std::move(waker));
  return true;
}

void ThreadQueue::Complete(SendRequest& request, LResult result) {
  // The copy keeps the sender's queue alive for the notify below, since the sender may return and
  // destroy the request as soon as done is set.
  std::shared_ptr<ThreadQueue> sender = request.replyTo;
  {
    std::lock_guard<std::mutex> lock(sender->m_mutex);
    // Set under the sender's lock so WaitReply cannot check done and then miss the notification.
    request.result = result;
    request.done = true;
  }
  sender->m_cond.notify_all();
}

void ThreadQueue::Wake(std::shared_ptr<std::function<void()>> waker) {
  m_cond.notify_all();
  if (waker && *waker)
    (*waker)();
}

void ThreadQueue::WaitReply(SendRequest& request) {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!request.done) {
    // Sends to this thread are served while waiting, so this thread can answer a thread that is
    // itself waiting on it.
    if (!m_sends.empty()) {
      lock.unlock();
      ServeSends();
      lock.lock();
      continue;
    }
    m_cond.wait(lock);
  }
}

LResult ThreadQueue::Deliver(WindowHandle window, unsigned message, WParam wparam, LParam lparam) {
  std::shared_ptr<WindowEntry> entry = FindWindow(window);
  // Returns 0 without a call when the window is gone or belongs to another queue.
  if (!entry || entry->queue.get() != this)
    return 0;
  return entry->handler(message, wparam, lparam);
}

std::size_t ThreadQueue::ServeSends() {
  std::size_t served = 0;
  for (;;) {
    SendRequest* request;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Each request is taken under the lock but delivered outside it, so a handler may post, send
      // or set timers on this same queue.
      if (m_sends.empty())
        return served;
      request = m_sends.front();
      m_sends.pop_front();
    }
    LResult result = Deliver(request->window, request->message, request->wparam, request->lparam);
    Complete(*request, result);
    ++served;
  }
}

std::size_t ThreadQueue::DispatchPending(std::size_t maxPosted) {
  std::size_t calls = ServeSends();
  std::size_t posted = 0;
  bool drained = false;
  while (posted < maxPosted) {
    Record record;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_posted.empty()) {
        drained = true;
        break;
      }
      record = std::move(m_posted.front());
      m_posted.pop_front();
    }
    Deliver(record.window, record.message, record.wparam, record.lparam);
    ++posted;
    ++calls;
    calls += ServeSends();
  }
  // If the limit stopped the loop, emptiness is checked again: with maxPosted 1 and two records
  // queued, one is delivered, one remains, and timers wait for a later call.
  if (!drained) {
    std::lock_guard<std::mutex> lock(m_mutex);
    drained = m_posted.empty();
  }
  // Timers are the lowest priority, as with the platform this replaces.
  if (drained)
    calls += FireTimers();
  return calls;
}

bool ThreadQueue::DispatchWindowMessage(WindowHandle window) {
  ServeSends();
  Record record;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_posted.begin(), m_posted.end(),
                           [window](const Record& r) { return r.window == window; });
    if (it == m_posted.end())
      return false;
    record = std::move(*it);
    m_posted.erase(it);
  }
  Deliver(record.window, record.message, record.wparam, record.lparam);
  return true;
}

std::size_t ThreadQueue::FireTimers() {
  std::vector<Timer> due;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint32_t now = rt::Tick();
    for (Timer& timer : m_timers) {
      if (IsDue(timer, now)) {
        // Copied so handlers run outside the lock; a timer late by several periods is rescheduled
        // from now, so it fires once.
        due.push_back(timer);
        timer.due = now + timer.period;
      }
    }
  }
  for (const Timer& timer : due)
    Deliver(timer.window, kTimerMessage, WParam(timer.id), 0);
  return due.size();
}

bool ThreadQueue::WaitForWork(std::uint32_t timeoutMs, bool wakeOnQuit) {
  const std::uint32_t start = rt::Tick();
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (!m_sends.empty() || !m_posted.empty() || (wakeOnQuit && m_quit))
      return true;
    std::uint32_t now = rt::Tick();
    std::uint32_t wait = kInfinite;
    for (const Timer& timer : m_timers) {
      if (IsDue(timer, now))
        return true;
      wait = std::min(wait, timer.due - now);
    }
    if (timeoutMs != kInfinite) {
      std::uint32_t elapsed = now - start;
      if (elapsed >= timeoutMs)
        return false;
      // Example: a timer due in 30 ms, a 100 ms timeout and 20 ms elapsed give wait = min(30, 80)
      // = 30.
      wait = std::min(wait, timeoutMs - elapsed);
    }
    // The test clock sends no notifications: look at it every millisecond.
    if (rt::IsTestClock())
      wait = std::min<std::uint32_t>(wait, 1);
    if (wait == kInfinite)
      m_cond.wait(lock);
    else
      m_cond.wait_for(lock, std::chrono::milliseconds(wait));
  }
}

bool ThreadQueue::WaitServingSends(const std::function<bool()>& ready, std::uint32_t timeoutMs) {
  const std::uint32_t start = rt::Tick();
  for (int spins = 0;; ++spins) {
    ServeSends();
    if (ready())
      return true;
    if (timeoutMs != kInfinite && rt::Tick() - start >= timeoutMs)
      return false;
    // The first 64 rounds only yield; after that each round sleeps up to 1 ms, cut short by any
    // notification, so ready is polled about every millisecond.
    if (spins < kWaitSpins) {
      std::this_thread::yield();
      continue;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // Skips sleeping when a send arrived after ServeSends, so it is served on the next round.
    if (m_sends.empty())
      m_cond.wait_for(lock, kWaitPoll);
  }
}

std::size_t ThreadQueue::PostedCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_posted.size();
}

bool ThreadQueue::SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t periodMs) {
  std::shared_ptr<std::function<void()>> waker;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
      return false;
    std::uint32_t due = rt::Tick() + periodMs;
    auto it = std::find_if(m_timers.begin(), m_timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it != m_timers.end()) {
      it->period = periodMs;
      it->due = due;
    } else {
      m_timers.push_back(Timer{window, id, periodMs, due});
    }
    waker = m_waker;
  }
  // Lets a sleeping WaitForWork or event loop recompute its deadline for the new timer.
  Wake(std::move(waker));
  return true;
}

// Sends no wake: a waiter timed for a removed timer simply wakes, finds nothing due and sleeps
// again.
bool ThreadQueue::KillTimer(WindowHandle window, std::uintptr_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = std::find_if(m_timers.begin(), m_timers.end(),
                         [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == m_timers.end())
    return false;
  m_timers.erase(it);
  return true;
}

bool ThreadQueue::NextTimerDelay(std::uint32_t& delay) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_timers.empty())
    return false;
  std::uint32_t now = rt::Tick();
  delay = kInfinite;
  for (const Timer& timer : m_timers)
    delay = std::min(delay, IsDue(timer, now) ? 0u : timer.due - now);
  return true;
}

void ThreadQueue::PurgeWindow(WindowHandle window) {
  // Declared before the lock, so the dropped records and their payloads are freed after it is
  // released.
  std::vector<Record> dropped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_posted.begin(); it != m_posted.end();) {
      if (it->window == window) {
        dropped.push_back(std::move(*it));
        it = m_posted.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(m_timers, [window](const Timer& t) { return t.window == window; });
  }
}

void ThreadQueue::Close() {
  // Set first so CurrentQueue calls made during the rest of the close, such as from handler
  // destructors, get a fresh queue instead of this one.
  if (IsOwner())
    t_closed = true;
  ForgetWindowsOf(this);
  std::deque<Record> dropped;
  std::deque<SendRequest*> unanswered;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // From here on Enqueue, EnqueueSend and SetTimer refuse, so nothing is added after the swap.
    m_closed = true;
    dropped.swap(m_posted);
    unanswered.swap(m_sends);
    m_timers.clear();
    m_waker.reset();
  }
  // Blocked senders get 0 instead of waiting on a thread that will never serve them.
  for (SendRequest* request : unanswered)
    Complete(*request, 0);
}

void ThreadQueue::SetWaker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (waker)
    m_waker = std::make_shared<std::function<void()>>(std::move(waker));
  else
    m_waker.reset();
}

void ThreadQueue::Quit() {
  std::shared_ptr<std::function<void()>> waker;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
    waker = m_waker;
  }
  Wake(std::move(waker));
}

bool ThreadQueue::TakeQuit() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Clears the flag, so each Quit ends one Run.
  return std::exchange(m_quit, false);
}

} // namespace msgwin::detail
