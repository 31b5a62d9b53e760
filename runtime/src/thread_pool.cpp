// The job thread pool: workers, the keeper's two maps and shutdown.
#include "runtime/thread_pool.h"

#include <chrono>
#include <exception>
#include <thread>

#include "runtime/sync_point.h"
#include "runtime/thread.h"
#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "osutils";
constexpr int kShutdownPollMs = 10;
constexpr const char* kIdleName = "TPWorker";
} // namespace

// A pool thread that sleeps on m_wake until the keeper hands it a job through m_job, runs it, then
// puts itself back in the keeper's idle map; its destructor deletes any job still attached.
class TPWorker : public PThread {
public:
  TPWorker(ThreadPoolKeeper& keeper, unsigned id)
      : PThread(NoAutoDelete, NormalPriority), m_keeper(keeper), m_id(id) {}
  ~TPWorker() override { delete m_job; }

  std::string Line(const char* suffix) const {
    return "INFO\tTPWorker ID #" + std::to_string(GetThreadId()) + suffix;
  }

  ThreadPoolKeeper& m_keeper;
  unsigned m_id;
  rt::SyncPoint m_wake;
  JobBase* m_job = nullptr; // guarded by the keeper's map lock

protected:
  void Main() override;

private:
  void RunJob(JobBase* job);
};

void TPWorker::Main() {
  {
    std::lock_guard<std::mutex> lock(m_keeper.m_mapLock);
    PTRACE(5, kModule, Line(" Started,") << m_keeper.Counts());
  }
  // Each pass waits up to the idle time-out, then reads m_job under the map lock rather than
  // trusting the signal alone, so a job set just before the wait is still found.
  while (!m_keeper.m_shutdown.load()) {
    bool woken = m_wake.Wait(ThreadPoolKeeper::kIdleTimeoutMs);
    JobBase* job;
    {
      std::lock_guard<std::mutex> lock(m_keeper.m_mapLock);
      job = m_job;
    }
    if (job) {
      RunJob(job);
      continue;
    }
    // A time-out ends the worker only if m_job is still null under the lock; Execute removes a
    // worker from the idle map and sets its job under that same lock, so the two cannot cross.
    if (!woken) {
      PTRACE(5, kModule, Line(" Timeout"));
      std::lock_guard<std::mutex> lock(m_keeper.m_mapLock);
      if (!m_job) {
        if (m_keeper.m_idle.erase(m_id))
          --m_keeper.m_idleCount;
        break;
      }
      // A job arrived with the time-out; its signal is still pending.
    }
  }
  // Reached on every exit, shutdown included, so an ended worker cannot be handed out from the
  // idle map; erase returning 0 keeps the count from dropping twice.
  std::lock_guard<std::mutex> lock(m_keeper.m_mapLock);
  if (m_keeper.m_idle.erase(m_id))
    --m_keeper.m_idleCount;
  PTRACE(5, kModule, Line(" Ended,") << m_keeper.Counts());
}

void TPWorker::RunJob(JobBase* job) {
  std::string name = job->GetName();
  {
    std::lock_guard<std::mutex> lock(m_keeper.m_mapLock);
    PTRACE(5, kModule, Line(" Run job ") << name << "," << m_keeper.Counts());
  }
  // The job's priority applies only while it runs; the worker's own priority is restored
  // afterwards.
  int saved = GetPriority();
  SetPriority(job->GetPriority());
  // Named after its job while it runs, so per-thread tools tell the jobs apart.
  rt::NameCurrentThread(name);
  try {
    job->Run();
  } catch (const std::exception& e) {
    // A job must not take its worker (and the pool's bookkeeping) down with it.
    PTRACE(0, kModule, "ERR\tTPWorker job " << name << " threw: " << e.what());
  } catch (...) {
    PTRACE(0, kModule, "ERR\tTPWorker job " << name << " threw");
  }
  SetPriority(saved);
  rt::NameCurrentThread(kIdleName);
  // The worker owns each job it is given and deletes it here, whether Run returned or threw.
  delete job;
  std::lock_guard<std::mutex> lock(m_keeper.m_mapLock);
  m_job = nullptr;
  // Back in the idle map only after m_job is cleared, so Execute never picks an idle worker that
  // still holds a job.
  m_keeper.m_idle[m_id] = this;
  ++m_keeper.m_idleCount;
  PTRACE(5, kModule, Line(" Done job ") << name << "," << m_keeper.Counts());
}

ThreadPoolKeeper::ThreadPoolKeeper() = default;

ThreadPoolKeeper::~ThreadPoolKeeper() { Shutdown(); }

ThreadPoolKeeper& ThreadPoolKeeper::Instance() {
  static ThreadPoolKeeper keeper;
  return keeper;
}

std::string ThreadPoolKeeper::Counts() const {
  return std::to_string(m_idleCount) + " idle," + std::to_string(m_totalCount) + " total";
}

// Takes ownership of job; during shutdown it is deleted and false returned. Otherwise the first
// idle worker in the map gets it, or a new one is created. The job is set before Signal so the
// woken worker finds it, and a new worker is resumed only after that, so its first wait returns at
// once.
bool ThreadPoolKeeper::Execute(JobBase* job) {
  if (!job)
    return false;
  std::lock_guard<std::mutex> exec(m_executeLock);
  if (m_shutdown.load()) {
    PTRACE(1, kModule, "WARN\tPThreadPool Execute job " << job->GetName()
                                                        << " while threadPool already shutdown!!");
    delete job;
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mapLock);
  TPWorker* worker;
  bool fresh = false;
  if (!m_idle.empty()) {
    worker = m_idle.begin()->second;
    m_idle.erase(m_idle.begin());
    --m_idleCount;
  } else {
    worker = CreateWorker();
    fresh = true;
  }
  worker->m_job = job;
  worker->m_wake.Signal();
  if (fresh)
    worker->Resume();
  return true;
}

TPWorker* ThreadPoolKeeper::CreateWorker() {
  unsigned id = unsigned(++m_lastWorkerId);
  auto* worker = new TPWorker(*this, id);
  // Runs while Execute holds the map lock, so workers that ended on their idle time-out are reaped
  // here whenever the pool grows.
  DestroyTerminatedWorkers();
  m_all[id] = worker;
  ++m_totalCount;
  PTRACE(5, kModule, worker->Line(" Create,") << Counts());
  return worker;
}

void ThreadPoolKeeper::DestroyTerminatedWorkers() {
  for (auto it = m_all.begin(); it != m_all.end();) {
    TPWorker* worker = it->second;
    // Advanced before DestroyWorker erases the current entry, which would otherwise leave the
    // iterator dangling.
    ++it;
    if (worker->IsTerminated())
      DestroyWorker(worker);
  }
}

// The caller holds the map lock; deleting the worker joins its thread, which has already left Main
// when this is reached from DestroyTerminatedWorkers.
void ThreadPoolKeeper::DestroyWorker(TPWorker* worker) {
  m_all.erase(worker->m_id);
  if (m_idle.erase(worker->m_id))
    --m_idleCount;
  --m_totalCount;
  PTRACE(5, kModule, worker->Line(" Destroy,") << Counts());
  delete worker;
}

void ThreadPoolKeeper::Shutdown() {
  {
    // Once the flag is set under the execute lock no job can be handed out.
    // The lock is not held through the wait below: a running job that calls
    // Execute gets the WARN line instead of blocking shutdown forever.
    std::lock_guard<std::mutex> exec(m_executeLock);
    // exchange makes shutdown happen once; a second call returns at once without waiting for the
    // workers.
    if (m_shutdown.exchange(1))
      return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mapLock);
    // Wakes every worker so idle ones see the flag now instead of at their time-out; a busy worker
    // sees it after its current job.
    for (auto& [id, worker] : m_all)
      worker->m_wake.Signal();
  }
  // Polls rather than waiting on a condition: each worker ends on its own, and every pass reaps
  // the terminated ones until the total reaches zero.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mapLock);
      DestroyTerminatedWorkers();
      if (m_totalCount <= 0)
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kShutdownPollMs));
  }
}

int ThreadPoolKeeper::IdleCount() const {
  std::lock_guard<std::mutex> lock(m_mapLock);
  return m_idleCount;
}

int ThreadPoolKeeper::TotalCount() const {
  std::lock_guard<std::mutex> lock(m_mapLock);
  return m_totalCount;
}

std::vector<unsigned> ThreadPoolKeeper::IdleWorkerIds() const {
  std::lock_guard<std::mutex> lock(m_mapLock);
  std::vector<unsigned> ids;
  for (auto& [id, worker] : m_idle)
    ids.push_back(id);
  return ids;
}

std::vector<int> ThreadPoolKeeper::IdleThreadIds() const {
  std::lock_guard<std::mutex> lock(m_mapLock);
  std::vector<int> ids;
  for (auto& [id, worker] : m_idle)
    ids.push_back(worker->GetThreadId());
  return ids;
}

bool PThreadPool::Execute(JobBase* job) { return ThreadPoolKeeper::Instance().Execute(job); }
