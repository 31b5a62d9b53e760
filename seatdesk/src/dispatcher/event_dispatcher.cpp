// The dispatcher window: its procedure, the barrier, and posting from any thread.
#include "dispatcher/event_dispatcher.h"

#include "msgwin/message_queue.h"
#include "runtime/trace.h"

namespace {
const char* const kTraceModule = "event_dispatcher";
}

// The window's user-data slot: cleared before the window goes, so a message
// still in flight never reaches a dispatcher being destroyed.
struct EventDispatcher::Slot {
  std::atomic<EventDispatcher*> self{nullptr};
};

EventDispatcher::EventDispatcher() : m_slot(std::make_shared<Slot>()) { CreateSink(); }

EventDispatcher::~EventDispatcher() {
  m_slot->self = nullptr;
  if (m_window)
    msgwin::DestroyWindow(m_window);
  m_window = 0;
}

void EventDispatcher::CreateSink() {
  // Registered once per process; a concurrent registration elsewhere is fine.
  if (!msgwin::IsWindowClassRegistered(kWindowClass) && !msgwin::RegisterWindowClass(kWindowClass) &&
      !msgwin::IsWindowClassRegistered(kWindowClass)) {
    PTRACE(0, kTraceModule, "ERR\tEventSink::CreateSink\tBig error, failed to register window class");
    return;
  }
  std::shared_ptr<Slot> slot = m_slot;
  m_window = msgwin::CreateWindow(kWindowClass, [slot](unsigned message, msgwin::WParam wparam,
                                                       msgwin::LParam lparam) {
    return WindowProc(*slot, message, wparam, lparam);
  });
  if (!m_window) {
    PTRACE(0, kTraceModule, "ERR\tEventSink::CreateSink\tFailed to create sink");
    return;
  }
  m_slot->self = this;
}

msgwin::LResult EventDispatcher::WindowProc(Slot& slot, unsigned message, msgwin::WParam wparam,
                                            msgwin::LParam lparam) {
  EventDispatcher* self = slot.self.load();
  // Default handling: nothing. The record is dropped and its copies freed.
  if (!self || self->m_synced.load())
    return 0;
  if (message == WM_DISPATCH_SYNC && wparam == kSyncValue) {
    self->m_synced = 1;
    return 1;
  }
  return self->OnMessage(message, wparam, lparam);
}

int EventDispatcher::Post(unsigned message, std::intptr_t wparam, std::intptr_t lparam, int sync) {
  if (!m_window)
    return 0;
  if (sync)
    return int(msgwin::Send(m_window, message, wparam, lparam));
  return msgwin::Post(m_window, message, wparam, lparam) ? 1 : 0;
}

int EventDispatcher::PostOwned(unsigned message, std::intptr_t wparam, std::intptr_t lparam,
                               msgwin::Payload copies) {
  if (!m_window)
    return 0;
  return msgwin::Post(m_window, message, wparam, lparam, std::move(copies)) ? 1 : 0;
}

void EventDispatcher::Sync() {
  m_synced = 0;
  // Without a window nothing can arrive; off the GUI thread nothing could be
  // pumped here. Either way waiting would never end.
  if (!m_window) {
    m_synced = 1;
  } else if (!msgwin::IsWindow(m_window)) {
    // Destroyed under us: no barrier can be queued (reported below).
  } else if (!msgwin::IsOwnerThread(m_window)) {
    PTRACE_ERR(kTraceModule, "\tSync called off the window's thread");
    return;
  } else if (msgwin::Post(m_window, WM_DISPATCH_SYNC, kSyncValue, 0)) {
    // The barrier is queued behind every earlier message of this window, so
    // this ends with it; sends are served between the messages.
    while (!m_synced.load()) {
      if (!msgwin::DispatchWindowMessage(m_window))
        break; // the window went away inside a handler
    }
  }
  if (!m_synced.load()) {
    // The barrier never came back: events may still be on their way.
    PTRACE_WARN(kTraceModule, " sync given up, the window is gone");
    return;
  }
  PTRACE_INFO(3, kTraceModule, " synced");
}
