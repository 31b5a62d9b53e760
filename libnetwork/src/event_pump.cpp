// SocketEventPump (the pump loop) and SocketEventPumpManager (binding,
// reaping, deferred closing) with the "SocketStartup" hook.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "net_assert.h"
#include "network/socket_base.h"
#include "network/socket_event_binder.h"
#include "network/socket_event_pump.h"
#include "network/socket_event_pump_manager.h"
#include "runtime/thread.h"
#include "runtime/thread_pool.h"
#include "runtime/tick.h"
#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "event_pump";
constexpr int kWaitFailedSleepMs = 50;

void RealSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
} // namespace

// ---- SocketEventPump ------------------------------------------------------

SocketEventPump::SocketEventPump(const SocketEventPumpGroup& group) : m_group(group) {
  Start(m_group.GetPriority());
}

// The order matters: the stop flag is set first, Wake breaks the pump out of its current Wait, and
// only then is the thread joined. Main calls ReleaseAll on the pump's own thread before the join
// returns.
SocketEventPump::~SocketEventPump() {
  m_stop = true;
  Wake();
  WaitForCompletion();
}

// Reports the capacity left, for example 4 when the group allows 64 and 60 sockets are registered.
// A count above the maximum trips the assertion and reports 0, so Bind never picks an overfilled
// pump.
unsigned SocketEventPump::GetFreeCount() const {
  int used = m_eventNIO.GetCount();
  unsigned max = m_group.GetMaxSockCount();
  if (!NET_ASSERT(used <= int(max), kModule, "SocketEventPump overflow"))
    return 0;
  return max - unsigned(used);
}

// Clearing the idle count keeps a pump that has just been given sockets from being reaped. The
// binders only wait in the pending list until the pump thread merges them at the top of its loop,
// so the caller must Wake the pump (DoBind does) or they sit until the current Wait ends.
void SocketEventPump::AddBinders(const std::vector<SocketEventNIO::BinderPtr>& binders) {
  m_idleCount = 0;
  m_eventNIO.AddPending(binders);
}

void SocketEventPump::Main() {
  // The unblock pipe is opened on the pump thread itself, with its own thread id, before the first
  // Wait that it is meant to interrupt.
  m_eventNIO.GetUnblockPipe().Open(PThread::CurrentThreadId());
  uint32_t lastPass = rt::Tick();
  const uint32_t period = m_group.GetPeriod();
  while (!m_stop.load()) {
    // The loop start time is only needed for pacing, so the tick is read only when a period is
    // set.
    uint32_t loopStart = period ? rt::Tick() : 0;
    m_eventNIO.MergePending();
    if (m_eventNIO.Wait(kWaitMs) < 0) {
      PTRACE(5, kModule, "INFO\tSocketEventPump _eventNIO.Wait failed for " << std::strerror(errno));
      // A failing Wait returns at once, so without this pause the loop would spin and flood the
      // trace.
      RealSleep(kWaitFailedSleepMs);
    } else {
      m_eventNIO.Dispatch();
    }
    uint32_t now = rt::Tick();
    // The period pads a short pass: with a period of 20 and a pass of 5 ticks, the pump sleeps 15.
    // Unsigned subtraction keeps the difference right across a tick wrap.
    if (period && now - loopStart < period)
      RealSleep(period - (now - loopStart));
    // The timeout check runs at most once per kTimerPassMs (the test is now - lastPass >=
    // kTimerPassMs). A pass that finds timeouts resets the idle count; a quiet pass adds one to
    // it.
    if (now - lastPass > kTimerPassMs - 1) {
      if (m_eventNIO.CheckTimeouts())
        m_idleCount = 0;
      else
        ++m_idleCount;
      lastPass = now;
      ++m_timerPasses;
    }
  }
  m_eventNIO.ReleaseAll();
}

// ---- SocketEventPumpManager::SocketCloser ---------------------------------

namespace {
// A null counter means no user is tracked, so the handle counts as free to close.
bool HasCallsOn(const std::shared_ptr<const std::atomic<int>>& users) { return users && users->load() > 0; }

// The shutdown makes calls blocked on the socket return before the wait for its users. The
// descriptor is closed only when no call is inside it, and the caller blocks until then.
void CloseHandleNow(int handle, const std::shared_ptr<const std::atomic<int>>& users) {
  ::shutdown(handle, SHUT_RDWR);
  if (users)
    SocketCore::WaitForUsers(*users);
  ::close(handle);
}
} // namespace

SocketEventPumpManager::SocketCloser::~SocketCloser() { CloseAll(); }

// The shutdown happens at once and outside the lock, so the peer sees the end straight away. Only
// the close is deferred to the manager thread.
void SocketEventPumpManager::SocketCloser::Add(int handle, std::shared_ptr<const std::atomic<int>> users) {
  if (handle < 0)
    return;
  ::shutdown(handle, SHUT_RDWR);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_handles.push_back({handle, std::move(users)});
}

// Closes at most one queued handle: the first one no thread is inside. A true result makes Main
// loop again at once. A false result (nothing eligible, or close failed) sends Main on to reaping
// and waiting.
bool SocketEventPumpManager::SocketCloser::CloseOne() {
  int handle;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A handle some thread is still inside a call on waits for a later
    // pass: closed now, its number could go to a new socket under the call.
    auto it = std::find_if(m_handles.begin(), m_handles.end(), [](const Queued& q) { return !HasCallsOn(q.users); });
    if (it == m_handles.end())
      return false;
    handle = it->handle;
    m_handles.erase(it);
  }
  ::shutdown(handle, SHUT_RDWR);
  if (::close(handle) == 0)
    return true;
  // Linux has released the descriptor whatever close reported; closing it
  // again could close someone else's socket, so it is not retried.
  PTRACE_INFO(5, kModule, " failed to close socket h=" << handle);
  return false;
}

// The queue is swapped out under the lock and drained outside it, so the waits for users in
// CloseHandleNow never hold the mutex. Handles still in use make this call block.
void SocketEventPumpManager::SocketCloser::CloseAll() {
  std::deque<Queued> handles;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    handles.swap(m_handles);
  }
  for (const Queued& q : handles)
    CloseHandleNow(q.handle, q.users);
}

size_t SocketEventPumpManager::SocketCloser::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_handles.size();
}

// ---- SocketEventPumpManager -----------------------------------------------

namespace {
std::mutex& InstanceMutex() {
  // The mutex is allocated and never freed, so it stays usable during static destruction.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
// Guards the hand-over of handles to the manager's closer against its
// deletion; a leaf lock, never held while waiting for a thread.
std::mutex& CloserMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
// Instance reads this pointer without a lock on its fast path. Writes to it happen under
// CloserMutex, together with g_shutDown.
std::atomic<SocketEventPumpManager*> g_manager{nullptr};
bool g_shutDown = false; // under CloserMutex: the manager was deleted

void RegisterSocketStartup() {
  rt::RegisterStartup("SocketStartup", std::make_shared<SocketStartup>());
}

// The static mutexes and the start-up hook exist from program start.
struct NetworkStartup {
  // Runs during static initialisation, so both mutexes exist before any thread can race to create
  // them.
  NetworkStartup() {
    InstanceMutex();
    CloserMutex();
    RegisterSocketStartup();
  }
} g_networkStartup;
} // namespace

SocketEventPumpManager::SocketEventPumpManager() : Singleton("SocketEventPumpManager") {
  // Main runs on this thread and closes deferred handles and reaps idle pumps.
  Start(PThread::NormalPriority);
}

SocketEventPumpManager::~SocketEventPumpManager() {
  {
    // CloseDeferred holds the same lock, so a concurrent caller has either finished queuing into
    // m_closer or will see g_shutDown and close the handle itself. The pointer is only cleared if
    // it still names this manager.
    std::lock_guard<std::mutex> lock(CloserMutex());
    SocketEventPumpManager* self = this;
    g_manager.compare_exchange_strong(self, nullptr);
    // From here on a deferred close closes at once.
    g_shutDown = true;
  }
  {
    std::lock_guard<std::mutex> lock(m_pumpMutex);
    m_pumps.clear(); // each pump stops and deletes the sockets still bound to it
  }
  // The stop comes after the pumps are gone, and the final CloseAll after the thread has ended, so
  // handles queued by the pump teardown are still closed.
  m_stop = true;
  m_wake.Signal();
  WaitForCompletion();
  m_closer.CloseAll();
}

// Double-checked creation: a lock-free load on the fast path, then InstanceMutex so only one
// manager is ever built. Publishing under CloserMutex resets g_shutDown in the same step, so
// CloseDeferred never sees a live manager flagged as deleted.
SocketEventPumpManager& SocketEventPumpManager::Instance() {
  if (SocketEventPumpManager* manager = g_manager.load())
    return *manager;
  std::lock_guard<std::mutex> lock(InstanceMutex());
  if (!g_manager.load()) {
    // The pool first, so that the registry's end-of-program clean-up runs
    // while the pool still has its workers.
    ThreadPoolKeeper::Instance();
    RegisterSocketStartup();
    auto* manager = new SocketEventPumpManager;
    std::lock_guard<std::mutex> closerLock(CloserMutex());
    g_shutDown = false;
    g_manager = manager;
  }
  return *g_manager.load();
}

bool SocketEventPumpManager::HasInstance() { return g_manager.load() != nullptr; }

// The destructor itself clears g_manager. When no manager exists this deletes a null pointer and
// does nothing.
void SocketEventPumpManager::DeleteInstance() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  delete g_manager.load();
}

void SocketEventPumpManager::Bind(const std::vector<SocketBase*>& sockets,
                                  const SocketEventPumpGroup& group) {
  Instance().DoBind(sockets, group);
}

// The loop has three outcomes: queue on the live manager, close at once after deletion, or, when
// no manager has been made yet, create one and retry. Instance is called outside CloserMutex
// because Instance takes that mutex itself.
void SocketEventPumpManager::CloseDeferred(int handle, std::shared_ptr<const std::atomic<int>> users) {
  if (handle < 0)
    return;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(CloserMutex());
      if (SocketEventPumpManager* manager = g_manager.load()) {
        manager->m_closer.Add(handle, std::move(users));
        return;
      }
      if (g_shutDown) {
        CloseHandleNow(handle, users);
        return;
      }
    }
    Instance();
  }
}

void SocketEventPumpManager::DoBind(const std::vector<SocketBase*>& sockets,
                                    const SocketEventPumpGroup& group) {
  // The sockets of one call all go to a single pump, so a batch larger than one pump's capacity is
  // refused.
  const unsigned max = group.GetMaxSockCount();
  if (!NET_ASSERT(sockets.size() <= max, kModule,
                  "SocketEventPumpManager::Bind\tcount must <= group.GetMaxSockCount()"))
    return;
  if (sockets.empty())
    return;
  // Leave the old pumps before taking the map lock: detaching waits for a
  // running sink call, and a sink call may itself bind sockets.
  for (SocketBase* socket : sockets)
    socket->GetEvent().Unbind();
  std::lock_guard<std::mutex> lock(m_pumpMutex);
  PumpList& list = m_pumps[group.GetKey()];
  unsigned need = unsigned(sockets.size());
  SocketEventPump* chosen = nullptr;
  // Prefers a pump with more than half its capacity free; otherwise each later fit must have at
  // least as much room. With max 64 and 10 sockets, free counts 12, 20 end on 20 (12 is taken,
  // then need becomes 12, and 20 fits). Free counts 12, 40 break on 40, since 40 > 32.
  for (auto& pump : list) {
    unsigned free = pump->GetFreeCount();
    if (free >= need) {
      chosen = pump.get();
      if ((max >> 1) < free)
        break;
      need = free;
    }
  }
  if (!chosen) {
    list.push_back(std::make_unique<SocketEventPump>(group));
    chosen = list.back().get();
  }
  std::vector<SocketEventNIO::BinderPtr> binders;
  SocketEventNIO& nio = chosen->GetNIO();
  for (SocketBase* socket : sockets) {
    // Each binder is made with the chosen pump's NIO and scratch space and is attached before the
    // pump can see it.
    auto binder = std::make_shared<SocketEventBinder>(nio, nio.GetScratch());
    binder->Attach(socket);
    binders.push_back(std::move(binder));
  }
  chosen->AddBinders(binders);
  // The wake lets the pump merge the new binders now rather than after kWaitMs.
  chosen->Wake();
}

void SocketEventPumpManager::Main() {
  // Closing one handle at a time and looping at once drains the close queue first. Reaping and the
  // timed sleep happen only when nothing is closable. The destructor's Signal cuts the sleep
  // short.
  while (!m_stop.load()) {
    if (m_closer.CloseOne())
      continue;
    ReapIdlePumps();
    m_wake.Wait(kCycleMs);
  }
}

void SocketEventPumpManager::ReapIdlePumps() {
  // Idle pumps are moved out under the lock, and a group left empty is erased. The pumps are
  // destroyed after the lock is released, because each destructor joins its thread and a sink call
  // on that thread may bind sockets, which takes m_pumpMutex.
  PumpList retired;
  {
    std::lock_guard<std::mutex> lock(m_pumpMutex);
    for (auto it = m_pumps.begin(); it != m_pumps.end();) {
      PumpList& list = it->second;
      for (auto p = list.begin(); p != list.end();) {
        if ((*p)->GetIdleSeconds() >= kReapIdleSeconds) {
          retired.push_back(std::move(*p));
          p = list.erase(p);
        } else {
          ++p;
        }
      }
      it = list.empty() ? m_pumps.erase(it) : std::next(it);
    }
  }
  retired.clear(); // stops each pump and waits for its thread, outside the lock
}

std::vector<int> SocketEventPumpManager::GetPumpLoads(const SocketEventPumpGroup& group) const {
  std::lock_guard<std::mutex> lock(m_pumpMutex);
  std::vector<int> loads;
  auto it = m_pumps.find(group.GetKey());
  if (it != m_pumps.end())
    for (auto& pump : it->second)
      loads.push_back(pump->GetNIO().GetCount());
  return loads;
}

// The pointers stay valid only until their pump is reaped or the manager is deleted.
std::vector<SocketEventPump*> SocketEventPumpManager::GetPumps(const SocketEventPumpGroup& group) const {
  std::lock_guard<std::mutex> lock(m_pumpMutex);
  std::vector<SocketEventPump*> pumps;
  auto it = m_pumps.find(group.GetKey());
  if (it != m_pumps.end())
    for (auto& pump : it->second)
      pumps.push_back(pump.get());
  return pumps;
}

size_t SocketEventPumpManager::GetGroupCount() const {
  std::lock_guard<std::mutex> lock(m_pumpMutex);
  return m_pumps.size();
}

std::vector<unsigned> SocketEventPumpManager::GetPumpIdleSeconds(const SocketEventPumpGroup& group) const {
  std::lock_guard<std::mutex> lock(m_pumpMutex);
  std::vector<unsigned> idle;
  auto it = m_pumps.find(group.GetKey());
  if (it != m_pumps.end())
    for (auto& pump : it->second)
      idle.push_back(pump->GetIdleSeconds());
  return idle;
}
