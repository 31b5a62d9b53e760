// Carries events from network threads to the GUI thread through one hidden
// window of class "YMPDISPATCH". Build and destroy it on the GUI thread; Post
// from any thread; Sync only on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "msgwin/message_window.h"
#include "msgwin/payload.h"

class EventDispatcher {
public:
  // Each subclass numbers its own messages from here (application range + 100).
  static constexpr unsigned kFirstMessage = 0x8064;
  // The barrier (application range + 300), reserved for every dispatcher; only
  // this wparam makes it a barrier.
  static constexpr unsigned WM_DISPATCH_SYNC = 0x812C;
  static constexpr std::intptr_t kSyncValue = 12345678;
  static constexpr const char* kWindowClass = "YMPDISPATCH";

  // Creates the window; without one the dispatcher still exists, its posts
  // are lost and its sends return 0.
  EventDispatcher();
  virtual ~EventDispatcher();
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;

  // sync 0 queues the message and returns non-zero when queued; sync 1 runs
  // the handler on the GUI thread (waiting for it from other threads) and
  // returns its result.
  int Post(unsigned message, std::intptr_t wparam, std::intptr_t lparam, int sync);
  // Queues a message whose heap copies travel with it: freed right after the
  // handler has run, or whenever the message is dropped instead (no window,
  // barrier passed, window destroyed). Non-zero when queued.
  int PostOwned(unsigned message, std::intptr_t wparam, std::intptr_t lparam, msgwin::Payload copies);

  // The barrier: delivers every message posted so far, then nothing more.
  // Sends made meanwhile are answered; other windows wait until it returns.
  void Sync();

  bool HasWindow() const { return m_window != 0; }
  msgwin::WindowHandle GetWindow() const { return m_window; }
  bool IsSynced() const { return m_synced.load() != 0; }

  virtual const char* GetClass() const { return "EventDispatcher"; }

protected:
  // GUI thread. Non-zero means handled.
  virtual int OnMessage(unsigned message, std::intptr_t wparam, std::intptr_t lparam) = 0;

private:
  struct Slot;

  void CreateSink();
  static msgwin::LResult WindowProc(Slot& slot, unsigned message, msgwin::WParam wparam, msgwin::LParam lparam);

  std::shared_ptr<Slot> m_slot;
  msgwin::WindowHandle m_window = 0;
  std::atomic<int> m_synced{0};
};
