// SocketEventPumpManager: the process-wide owner of all socket pumps. Binds
// sockets into pumps of a group (creating pumps as they fill), retires pumps
// idle for more than 300 timer passes, and closes socket handles on its own
// thread so that no caller blocks in close. Created on first use; destroyed
// by the "SocketStartup" shutdown hook (or DeleteInstance). Every method may
// be called from any thread.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/singleton.h"
#include "network/socket_event_pump_group.h"
#include "runtime/pooled_thread.h"
#include "runtime/startup.h"
#include "runtime/sync_point.h"

class SocketBase;
class SocketEventPump;

class SocketEventPumpManager : public PPooledThread, public Singleton<SocketEventPumpManager> {
public:
  // Pumps with this many idle timer passes or more are retired.
  static constexpr unsigned kReapIdleSeconds = 301;
  static constexpr uint32_t kCycleMs = 1000;

  // Handles waiting to be closed, oldest first.
  class SocketCloser {
  public:
    ~SocketCloser();
    // Ignores negative handles; shuts the handle down, then queues it with
    // the count of calls still on it (none when null).
    void Add(int handle, std::shared_ptr<const std::atomic<int>> users = nullptr);
    // Closes the oldest queued handle that no call is on; false when none
    // was closed.
    bool CloseOne();
    // Closes every queued handle now.
    void CloseAll();
    size_t GetCount() const;
    const char* GetClass() const { return "SocketCloser"; }

  private:
    struct Queued {
      int handle;
      std::shared_ptr<const std::atomic<int>> users;
    };
    std::deque<Queued> m_handles;
    mutable std::mutex m_mutex;
  };

  static SocketEventPumpManager& Instance();
  static bool HasInstance();
  static void DeleteInstance();

  // Binds the sockets (at most the group's maxSockCount) into one pump of
  // the group.
  static void Bind(const std::vector<SocketBase*>& sockets, const SocketEventPumpGroup& group);
  // Closes a handle on the manager's thread, once `users` (the calls on it,
  // see SocketCore::InUse) is 0; after shutdown, at once.
  static void CloseDeferred(int handle, std::shared_ptr<const std::atomic<int>> users = nullptr);

  // Introspection (tests, benchmarks): per pump of the group, in order, its
  // bound-plus-pending socket count; and the pumps' idle counts.
  std::vector<int> GetPumpLoads(const SocketEventPumpGroup& group) const;
  std::vector<SocketEventPump*> GetPumps(const SocketEventPumpGroup& group) const;
  // Per pump of the group, its idle timer passes so far.
  std::vector<unsigned> GetPumpIdleSeconds(const SocketEventPumpGroup& group) const;
  size_t GetGroupCount() const;
  size_t GetQueuedCloseCount() const { return m_closer.GetCount(); }

private:
  SocketEventPumpManager();
  ~SocketEventPumpManager() override;
  void DoBind(const std::vector<SocketBase*>& sockets, const SocketEventPumpGroup& group);
  void Main() override;
  void ReapIdlePumps();

  using PumpList = std::vector<std::unique_ptr<SocketEventPump>>;

  SocketCloser m_closer;
  std::map<std::string, PumpList> m_pumps;
  mutable std::mutex m_pumpMutex;
  rt::SyncPoint m_wake;
  std::atomic<bool> m_stop{false};
};

// The start-up worker "SocketStartup": its shutdown destroys the pump manager.
class SocketStartup : public PProcessStartup {
public:
  void OnStartup() override {}
  void OnShutdown() override { SocketEventPumpManager::DeleteInstance(); }
};
