// Named threads with the portable priorities 0 (lowest) to 4 (highest).
//
// A PThread is built suspended and runs Main once Resume is called. Priority 4
// is the operating system's time-critical level: a real-time policy where the
// process may use one, else the strongest nice value allowed, with one
// warning; a refused priority is never fatal. Threads made here register with
// the process, which waits for them at shutdown.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class PThread {
public:
  enum Priority {
    LowestPriority = 0,
    LowPriority = 1,
    NormalPriority = 2,
    HighPriority = 3,
    HighestPriority = 4, // time-critical
  };
  enum AutoDeleteFlag { AutoDeleteThread, NoAutoDelete };

  explicit PThread(AutoDeleteFlag autoDelete = NoAutoDelete,
                   int priority = NormalPriority, std::string name = {});
  // Waits for Main to return (never when called on the thread itself).
  virtual ~PThread();
  PThread(const PThread&) = delete;
  PThread& operator=(const PThread&) = delete;

  void Resume();
  bool IsTerminated() const;
  void WaitForTermination();
  bool WaitForTermination(uint32_t timeoutMs); // real time

  // Applies at once, from any thread.
  void SetPriority(int priority);
  int GetPriority() const { return m_priority.load(); }

  // The operating system's thread id (0 before the thread exists).
  int GetThreadId() const { return m_tid.load(); }
  const std::string& GetThreadName() const { return m_name; }
  bool IsAutoDelete() const { return m_autoDelete; }

  // The PThread running the caller, or null for other threads.
  static PThread* Current();
  static int CurrentThreadId();
  static void Sleep(uint32_t ms); // on the current clock
  // Threads registered with the process: the main thread plus every PThread
  // whose Main has not yet returned.
  static int RegisteredCount();

protected:
  virtual void Main() = 0;

private:
  // Shared with the running thread, which may outlive the object when Main
  // deletes it.
  struct Control {
    std::mutex mutex;
    std::condition_variable cond;
    bool resumed = false;
    bool cancelled = false;
    bool terminated = false;
  };
  void ThreadBody(std::shared_ptr<Control> control);

  std::string m_name;
  bool m_autoDelete;
  std::atomic<int> m_priority;
  std::atomic<int> m_tid{0};
  std::thread m_thread;
  std::shared_ptr<Control> m_control;
};

namespace rt {
// Sets an OS thread's priority (0-4) by its id; best effort, warns once per
// kind of refusal. Returns false when the system refused the exact level.
bool ApplyThreadPriority(int tid, int priority);
// Names the calling thread for debuggers and `ps` (first 15 bytes).
void NameCurrentThread(const std::string& name);
} // namespace rt
