// The job thread pool: named jobs run at once on reusable worker threads.
//
// There is no queue: Execute hands a job to the idle worker with the lowest id,
// or to a new worker when none is idle, without an upper bound. Workers idle
// for 10 minutes end. Execute may be called from any thread; a job runs
// without any pool lock held, at its own priority, and the worker's priority
// is restored afterwards. Each deliverable (library, program) has its own pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A unit of work the pool owns from Execute until its Run has returned.
class JobBase {
public:
  JobBase(std::string name, int priority) : m_name(std::move(name)), m_priority(priority) {}
  virtual ~JobBase() = default;
  virtual void Run() = 0;

  const std::string& GetName() const { return m_name; }
  int GetPriority() const { return m_priority; }

private:
  std::string m_name;
  int m_priority;
};

// Calls a member function of an object it does not own.
template <class T> class Job : public JobBase {
public:
  using Method = void (T::*)();
  Job(std::string name, int priority, T* object, Method method)
      : JobBase(std::move(name), priority), m_object(object), m_method(method) {}
  void Run() override { (m_object->*m_method)(); }

private:
  T* m_object;
  Method m_method;
};

// Calls a member function with a copy of the argument stored at construction.
template <class T, class A> class JobA : public JobBase {
public:
  using Method = void (T::*)(A);
  JobA(std::string name, int priority, T* object, Method method, const A& arg)
      : JobBase(std::move(name), priority), m_object(object), m_method(method), m_arg(arg) {}
  void Run() override { (m_object->*m_method)(A(m_arg)); }

private:
  T* m_object;
  Method m_method;
  A m_arg;
};

class TPWorker;

// The pool state. The process has one (ThreadPoolKeeper::Instance); tests may
// build their own.
class ThreadPoolKeeper {
public:
  static constexpr uint32_t kIdleTimeoutMs = 600000;

  ThreadPoolKeeper();
  // Shuts down when that has not happened yet.
  ~ThreadPoolKeeper();
  ThreadPoolKeeper(const ThreadPoolKeeper&) = delete;
  ThreadPoolKeeper& operator=(const ThreadPoolKeeper&) = delete;

  static ThreadPoolKeeper& Instance();

  // false when the job was dropped unrun (shut down, or no job).
  bool Execute(JobBase* job);
  // Refuses further jobs and waits, without a time limit, until every worker
  // has ended. Idempotent.
  void Shutdown();

  bool IsShutdown() const { return m_shutdown.load() != 0; }
  int IdleCount() const;
  int TotalCount() const;
  std::vector<unsigned> IdleWorkerIds() const;
  // OS thread ids of the idle workers, by worker id.
  std::vector<int> IdleThreadIds() const;

private:
  friend class TPWorker;
  TPWorker* CreateWorker(); // map lock not held
  void DestroyTerminatedWorkers(); // map lock held
  void DestroyWorker(TPWorker* worker); // map lock held
  std::string Counts() const; // map lock held

  mutable std::mutex m_mapLock;
  std::mutex m_executeLock;
  std::map<unsigned, TPWorker*> m_idle;
  std::map<unsigned, TPWorker*> m_all;
  int m_idleCount = 0;
  int m_totalCount = 0;
  std::atomic<int> m_shutdown{0};
  std::atomic<int> m_lastWorkerId{0};
};

namespace PThreadPool {
// Hands a job to the process's pool, which owns it from now on; false when
// the pool has shut down and dropped it unrun.
bool Execute(JobBase* job);
inline bool Execute(std::unique_ptr<JobBase> job) { return Execute(job.release()); }
} // namespace PThreadPool
