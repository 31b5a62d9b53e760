// SocketEventPump: one pooled thread that serves the sockets of one pump of
// a group: polls them (at most 1000 ms per wait), delivers their events,
// gives a timer pass about once a second and enforces connect deadlines.
// Created, shared and retired by the pump manager; the other methods may be
// called from any thread.
#pragma once

#include <atomic>
#include <vector>

#include "network/socket_event_nio.h"
#include "network/socket_event_pump_group.h"
#include "runtime/pooled_thread.h"

class SocketEventPump : public PPooledThread {
public:
  static constexpr uint32_t kWaitMs = 1000;
  static constexpr uint32_t kTimerPassMs = 1000;

  // Starts the pump's run at once, at the group's priority.
  explicit SocketEventPump(const SocketEventPumpGroup& group);
  // Stops the run, waits for it and deletes sockets still bound.
  ~SocketEventPump() override;

  // Slots left: maxSockCount minus bound and pending.
  unsigned GetFreeCount() const;
  void AddBinders(const std::vector<SocketEventNIO::BinderPtr>& binders);
  void Wake() { m_eventNIO.cancelBlock(); }
  // Consecutive timer passes that found no bound socket.
  unsigned GetIdleSeconds() const { return m_idleCount.load(); }
  // Timer passes run so far (tests wait on it with a test clock).
  unsigned GetTimerPasses() const { return m_timerPasses.load(); }

  SocketEventNIO& GetNIO() { return m_eventNIO; }
  const SocketEventPumpGroup& GetGroup() const { return m_group; }

protected:
  void Main() override;

private:
  SocketEventPumpGroup m_group;
  std::atomic<bool> m_stop{false};
  SocketEventNIO m_eventNIO;
  std::atomic<unsigned> m_idleCount{0};
  std::atomic<unsigned> m_timerPasses{0};
};
