// LatestNameLookup: the name lookups of one purpose of a session (the login
// server, the helpers of a server information), at most one in flight. A
// request is a list of names looked up one after the other; a request made
// while one runs waits, a newer one replaces the waiting one, and a running
// request that has been overtaken so is dropped when its lookup ends. So a
// peer that sends names without end holds one pool thread, not one each.
// Requests come from any thread; answers are handed over on a pool thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "network/async_name_resolver.h"
#include "network/ip_port.h"

class LatestNameLookup : private AsyncNameResolver::ANREventSink {
public:
  struct Name {
    std::string text; // host or dotted address, optionally ":port"
    uint16_t defaultPort = 0;
  };
  struct Answer {
    bool ok = false;
    IPPort address;
  };
  // Every name of a request has been looked up (answers in the same order).
  // Called without any lock of this object held.
  using Done = std::function<void(uint64_t ticket, const std::vector<Name>& names,
                                  const std::vector<Answer>& answers)>;

  explicit LatestNameLookup(Done done);
  // WaitIdle first; the owner stops making requests before it goes.
  ~LatestNameLookup() override;
  LatestNameLookup(const LatestNameLookup&) = delete;
  LatestNameLookup& operator=(const LatestNameLookup&) = delete;

  // `ticket` comes back with the answers. An empty list is answered at once.
  void Resolve(uint64_t ticket, std::vector<Name> names);
  // Forgets the waiting request, if any.
  void CancelWaiting();
  // Returns once no lookup is in flight.
  void WaitIdle();
  bool IsBusy() const;

private:
  struct Request {
    uint64_t ticket = 0;
    std::vector<Name> names;
    std::vector<Answer> answers;
  };

  void OnResolved(AsyncNameResolver* resolver, bool ok, const AsyncNameResolver::Param& param,
                  const IPPort& address) override;
  void Start(const Name& name);

  Done m_done;
  mutable std::mutex m_mutex;
  bool m_busy = false;               // a lookup of m_current is in flight
  Request m_current;
  std::optional<Request> m_waiting;
  AsyncNameResolver m_resolver;
};
