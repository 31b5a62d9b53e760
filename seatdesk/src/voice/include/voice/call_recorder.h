// CallRecorder: what the two call recorders share. A pooled job writes the
// buffers queued by the voice thread's jobs to a target attached for the
// purpose; the queues sit under one lock, a wake-up signal tells the job of
// new work, and written buffers wait on a free list for reuse. Unattached,
// a recorder drops everything at once. Attach and Stop belong to one
// controlling thread; feeding comes from the voice thread's jobs.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "runtime/pooled_thread.h"
#include "runtime/sync_point.h"

namespace pelta::util {
class IPipeBuffer;
}

class CallRecorder : public PPooledThread {
public:
  CallRecorder() = default;
  // Derived classes stop in their own destructor, while their queues exist.
  ~CallRecorder() override = default;

  // Ends recording: the job writes whatever is still queued, then the
  // target goes with the queues and the free list. At once when the job
  // never ran.
  void Stop();
  bool IsRecording() const { return m_attached.load() != 0; }

protected:
  using BufferPtr = std::shared_ptr<pelta::util::IPipeBuffer>;
  using Queue = std::deque<BufferPtr>;

  // Starts the job for the target a derived class has just stored (under
  // the lock); false, and nothing attached, when the job cannot run.
  bool StartRecording();
  // Under the lock: a buffer from the free list, or a new one, empty.
  BufferPtr TakeFree();
  // Under the lock.
  void GiveBack(BufferPtr buffer);
  // Under the lock, once the job has ended: drop the target and the queues.
  virtual void DropTarget() = 0;

  void Main() override;
  // Under the lock: takes one round of work out of the queues; false when
  // there is none. `flush` takes whatever is left, paired or not.
  virtual bool TakeWork(bool flush) = 0;
  // Without the lock: writes the round taken and gives its buffers back.
  virtual void WriteWork() = 0;

  std::mutex m_mutex;
  std::atomic<int> m_attached{0};

private:
  rt::SyncPoint m_signal;
  std::atomic<int> m_stopped{1};
  Queue m_free;

protected:
  void Signal() { m_signal.Signal(); }
};
