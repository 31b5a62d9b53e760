// An object whose Main runs as a pool job: each Start is one run, and a new
// Start waits for the previous run to end. Start and WaitForCompletion belong
// to other threads than the run's own; called from inside the run they trace
// an error and return. A run ends when Main returns or throws. Destroying the
// object waits for its run, except when the run itself releases it, which
// must not wait for itself.
#pragma once

#include <memory>
#include <string>

#include "runtime/sync_point.h"
#include "runtime/thread.h"

class PPooledThread {
public:
  PPooledThread();
  virtual ~PPooledThread();
  PPooledThread(const PPooledThread&) = delete;
  PPooledThread& operator=(const PPooledThread&) = delete;

  // false when the run could not be handed out (the pool has shut down, or
  // called from the run itself); nothing is then left to wait for.
  bool Start(int priority = PThread::NormalPriority);
  void WaitForCompletion();

  bool IsRunning() const;
  // The most-derived class name, without namespaces ("SocketEventPump");
  // the run's job carries it as its name. A class that keeps its base's
  // class information reports the base's name instead.
  virtual std::string GetClassName() const;

protected:
  virtual void Main() = 0;
  // True on the thread of a run in progress (so never after the run ended).
  bool OnRunThread() const;

private:
  struct RunState;
  class RunJob;
  void AwaitRun();

  // Shared with the job so that a run may outlive the object it ran.
  std::shared_ptr<RunState> m_state;
};
