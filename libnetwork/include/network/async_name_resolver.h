// AsyncNameResolver: turns "host[:port]" into an IPPort without blocking the
// caller. Each lookup is one pool job ("AsyncNameResolver::Thread"); the
// result reaches the owner's sink on that pool thread, concurrently with the
// owner's other threads and in any order. The destructor waits until every
// lookup has reported, so never destroy a resolver from inside OnResolved.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "network/ip_port.h"

class AsyncNameResolver {
public:
  // One lookup's request, copied into the job and handed back to the sink.
  class Param {
  public:
    Param() = default;
    Param(std::string host, uint16_t defaultPort) : m_host(std::move(host)), m_defaultPort(defaultPort) {}
    virtual ~Param() = default;
    const std::string& GetHost() const { return m_host; }
    uint16_t GetDefaultPort() const { return m_defaultPort; }

  private:
    std::string m_host; // the whole text, with its optional ":port"
    uint16_t m_defaultPort = 0;
  };

  class ANREventSink {
  public:
    // On a pool thread. `ok` false: the lookup failed (the port may be set).
    virtual void OnResolved(AsyncNameResolver* resolver, bool ok, const Param& param,
                            const IPPort& address) = 0;
    virtual ~ANREventSink() = default;
  };

  explicit AsyncNameResolver(ANREventSink* sink) : m_sink(sink) {}
  // WaitIdle first.
  virtual ~AsyncNameResolver();
  AsyncNameResolver(const AsyncNameResolver&) = delete;
  AsyncNameResolver& operator=(const AsyncNameResolver&) = delete;

  // Starts one lookup and returns at once.
  void Resolve(const std::string& host, uint16_t defaultPort);
  // Returns once no lookup is outstanding (checks every 20 ms).
  void WaitIdle();
  int GetPending() const { return m_pending.load(); }

  // The job's body.
  void Thread(Param param);
  // Settles a lookup whose job the pool dropped unrun: reports a failure.
  void Dropped(const Param& param);

private:
  void Report(const Param& param, bool ok, const IPPort& address);

  ANREventSink* m_sink;
  std::atomic<int> m_pending{0};
};
