// AsyncNameResolver: one pool job per lookup.
#include "network/async_name_resolver.h"

#include <chrono>
#include <thread>

#include "runtime/thread.h"
#include "runtime/thread_pool.h"

namespace {
constexpr int kWaitStepMs = 20;

// The lookup job. When the pool drops it unrun (the pool has shut down) it
// still settles its lookup: the owner hears a failure and the resolver's
// destructor does not wait forever.
class ResolveJob : public JobA<AsyncNameResolver, AsyncNameResolver::Param> {
public:
  ResolveJob(AsyncNameResolver* resolver, const AsyncNameResolver::Param& param)
      : JobA("AsyncNameResolver::Thread", PThread::NormalPriority, resolver,
             &AsyncNameResolver::Thread, param),
        m_resolver(resolver), m_param(param) {}
  ~ResolveJob() override {
    if (!m_ran)
      m_resolver->Dropped(m_param);
  }
  void Run() override {
    m_ran = true;
    JobA::Run();
  }

private:
  AsyncNameResolver* m_resolver;
  AsyncNameResolver::Param m_param;
  bool m_ran = false;
};
} // namespace

AsyncNameResolver::~AsyncNameResolver() { WaitIdle(); }

void AsyncNameResolver::Resolve(const std::string& host, uint16_t defaultPort) {
  ++m_pending;
  PThreadPool::Execute(new ResolveJob(this, Param(host, defaultPort)));
}

void AsyncNameResolver::WaitIdle() {
  // Real time: this waits for lookups, not for a deadline.
  while (m_pending.load() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
}

void AsyncNameResolver::Thread(Param param) {
  IPPort address;
  bool ok = address.Parse(param.GetHost(), param.GetDefaultPort());
  Report(param, ok, address);
}

void AsyncNameResolver::Dropped(const Param& param) { Report(param, false, IPPort()); }

void AsyncNameResolver::Report(const Param& param, bool ok, const IPPort& address) {
  if (m_sink)
    m_sink->OnResolved(this, ok, param, address);
  --m_pending; // last touch of this object
}
