// LatestNameLookup: one lookup in flight; a newer request overtakes.
#include "client/latest_name_lookup.h"

LatestNameLookup::LatestNameLookup(Done done) : m_done(std::move(done)), m_resolver(this) {}

LatestNameLookup::~LatestNameLookup() { WaitIdle(); }

void LatestNameLookup::Resolve(uint64_t ticket, std::vector<Name> names) {
  if (names.empty()) {
    m_done(ticket, names, {});
    return;
  }
  Request request{ticket, std::move(names), {}};
  Name first;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_busy) {
      m_waiting = std::move(request);
      return;
    }
    m_busy = true;
    m_current = std::move(request);
    first = m_current.names.front();
  }
  // Outside the lock: a pool that has stopped answers at once, on this thread.
  Start(first);
}

void LatestNameLookup::CancelWaiting() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_waiting.reset();
}

void LatestNameLookup::WaitIdle() { m_resolver.WaitIdle(); }

bool LatestNameLookup::IsBusy() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_busy;
}

void LatestNameLookup::Start(const Name& name) { m_resolver.Resolve(name.text, name.defaultPort); }

void LatestNameLookup::OnResolved(AsyncNameResolver*, bool ok, const AsyncNameResolver::Param&,
                                  const IPPort& address) {
  // Only one lookup is ever in flight, so this answers m_current's next name.
  Name next;
  Request done;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_waiting) {
      // Overtaken: what was asked for is no longer wanted.
      m_current = std::move(*m_waiting);
      m_waiting.reset();
      next = m_current.names.front();
    } else {
      m_current.answers.push_back({ok, address});
      if (m_current.answers.size() < m_current.names.size()) {
        next = m_current.names[m_current.answers.size()];
      } else {
        done = std::move(m_current);
        m_current = Request();
        m_busy = false;
      }
    }
  }
  // The next lookup starts before this one counts as ended, so WaitIdle
  // never sees a gap in a chain.
  if (done.names.empty()) {
    Start(next);
    return;
  }
  m_done(done.ticket, done.names, done.answers);
}
