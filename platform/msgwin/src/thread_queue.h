// One thread's queue of posted records, waiting sends and timers. Internal to
// the message-window layer: any thread enqueues, only the owner dispatches.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "msgwin/message_window.h"

namespace msgwin::detail {

class ThreadQueue;

struct Record {
  WindowHandle window = 0;
  unsigned message = 0;
  WParam wparam = 0;
  LParam lparam = 0;
  Payload payload;
};

// Lives on the sender's stack until `done`; the replier must not touch it
// after setting `done`.
struct SendRequest {
  WindowHandle window = 0;
  unsigned message = 0;
  WParam wparam = 0;
  LParam lparam = 0;
  LResult result = 0;
  bool done = false;
  std::shared_ptr<ThreadQueue> replyTo;
};

struct Timer {
  WindowHandle window;
  std::uintptr_t id;
  std::uint32_t period;
  std::uint32_t due;
};

class ThreadQueue {
public:
  ThreadQueue() : m_owner(std::this_thread::get_id()) {}
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  std::thread::id Owner() const { return m_owner; }
  bool IsOwner() const { return std::this_thread::get_id() == m_owner; }

  // Any thread. false when the queue is closed: the record stays the caller's.
  bool Enqueue(Record& record);
  bool EnqueueSend(SendRequest& request);
  // Replier's thread: hands the result back and wakes the sender.
  static void Complete(SendRequest& request, LResult result);

  // Owner thread only from here on.
  void WaitReply(SendRequest& request);
  std::size_t ServeSends();
  std::size_t DispatchPending(std::size_t maxPosted);
  bool DispatchWindowMessage(WindowHandle window);
  // Waits for a send, a posted record, a due timer (or a quit when asked).
  bool WaitForWork(std::uint32_t timeoutMs, bool wakeOnQuit);
  bool WaitServingSends(const std::function<bool()>& ready, std::uint32_t timeoutMs);
  std::size_t PostedCount();

  bool SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t periodMs);
  bool KillTimer(WindowHandle window, std::uintptr_t id);
  bool NextTimerDelay(std::uint32_t& delay);

  // Drops the window's records and timers (payloads freed outside the lock).
  void PurgeWindow(WindowHandle window);
  // The owner thread ends: windows forgotten, records freed, sends answered 0.
  void Close();

  void SetWaker(std::function<void()> waker);
  void Quit(); // any thread
  bool TakeQuit();

private:
  LResult Deliver(WindowHandle window, unsigned message, WParam wparam, LParam lparam);
  std::size_t FireTimers();
  void Wake(std::shared_ptr<std::function<void()>> waker);

  const std::thread::id m_owner;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<Record> m_posted;
  std::deque<SendRequest*> m_sends;
  std::vector<Timer> m_timers;
  std::shared_ptr<std::function<void()>> m_waker;
  bool m_closed = false;
  bool m_quit = false;
};

// The calling thread's queue, made on first use. After the thread's queue has
// been closed (thread exit) a fresh, unregistered queue is returned so late
// senders can still wait for replies.
std::shared_ptr<ThreadQueue> CurrentQueue();

} // namespace msgwin::detail
