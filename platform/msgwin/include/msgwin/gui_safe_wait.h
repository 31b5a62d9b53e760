// Waits on the GUI thread that keep serving sends while they wait. A network
// thread may hold a lock while it sends to the GUI thread; the GUI thread
// waiting for that same lock answers the send instead of deadlocking.
// Callable on any thread; threads without windows simply have nothing to serve.
#pragma once

#include <cstdint>
#include <functional>

#include "msgwin/message_queue.h"

namespace rt {
class SyncPoint;
}

namespace msgwin {

// Polls `ready` until it returns true, serving sends meanwhile. false when
// `timeoutMs` of rt::Tick passed first.
bool WaitServingSends(const std::function<bool()>& ready, std::uint32_t timeoutMs = kInfinite);

// Waits for an auto-reset event (and consumes its signal), serving sends.
bool WaitServingSends(rt::SyncPoint& event, std::uint32_t timeoutMs = kInfinite);

// Locks any lockable (try_lock/unlock), serving sends while it is taken.
template <class Lockable> void LockServingSends(Lockable& lockable) {
  WaitServingSends([&lockable] { return lockable.try_lock(); });
}

// Scoped form of LockServingSends.
template <class Lockable> class ServingLock {
public:
  explicit ServingLock(Lockable& lockable) : m_lockable(lockable) { LockServingSends(m_lockable); }
  ~ServingLock() { m_lockable.unlock(); }
  ServingLock(const ServingLock&) = delete;
  ServingLock& operator=(const ServingLock&) = delete;

private:
  Lockable& m_lockable;
};

} // namespace msgwin
