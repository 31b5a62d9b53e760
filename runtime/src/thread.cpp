// PThread on std::thread. The thread exists from construction, parked until
// Resume, so its OS id is known while it is still suspended.
#include "runtime/thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/process.h"
#include "runtime/tick.h"
#include "runtime/trace.h"

namespace {
thread_local PThread* t_current = nullptr;
std::atomic<int> g_running{0}; // PThreads between Resume and the end of Main

// Nice values for levels 0-3; level 4 asks for a real-time policy first.
constexpr int kNice[] = {10, 5, 0, -5};
constexpr int kTimeCriticalNiceFallback = -15;

std::atomic<bool> g_warnedRealtime{false};
std::atomic<bool> g_warnedNice{false};

bool SetNice(int tid, int nice) { return setpriority(PRIO_PROCESS, id_t(tid), nice) == 0; }

bool SetPolicy(int tid, int policy, int prio) {
  sched_param sp{};
  sp.sched_priority = prio;
  return sched_setscheduler(tid, policy, &sp) == 0;
}
} // namespace

namespace rt {

bool ApplyThreadPriority(int tid, int priority) {
  if (tid <= 0)
    return false;
  if (priority < PThread::LowestPriority)
    priority = PThread::LowestPriority;
  if (priority >= PThread::HighestPriority) {
    if (SetPolicy(tid, SCHED_RR, sched_get_priority_min(SCHED_RR) + 1))
      return true;
    if (!g_warnedRealtime.exchange(true))
      PTRACE(1, "thread", "WARN\tPThread real-time priority refused, using nice "
                              << kTimeCriticalNiceFallback);
    SetPolicy(tid, SCHED_OTHER, 0);
    if (SetNice(tid, kTimeCriticalNiceFallback))
      return false;
    SetNice(tid, kNice[PThread::HighPriority]);
    return false;
  }
  SetPolicy(tid, SCHED_OTHER, 0); // leave a real-time policy first
  if (SetNice(tid, kNice[priority]))
    return true;
  if (!g_warnedNice.exchange(true))
    PTRACE(1, "thread", "WARN\tPThread priority " << priority << " refused (" << errno << ")");
  return false;
}

void NameCurrentThread(const std::string& name) {
  if (name.empty())
    return;
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

} // namespace rt

PThread::PThread(AutoDeleteFlag autoDelete, int priority, std::string name)
    : m_name(std::move(name)), m_autoDelete(autoDelete == AutoDeleteThread), m_priority(priority),
      m_control(std::make_shared<Control>()) {
  m_thread = std::thread(&PThread::ThreadBody, this, m_control);
  std::unique_lock<std::mutex> lock(m_control->mutex);
  m_control->cond.wait(lock, [this] { return m_tid.load() != 0; });
}

PThread::~PThread() {
  if (!m_thread.joinable())
    return;
  if (m_thread.get_id() == std::this_thread::get_id()) {
    m_thread.detach(); // deleted from its own Main: nothing left to wait for
    return;
  }
  {
    // A thread never resumed leaves its body without running Main.
    std::lock_guard<std::mutex> lock(m_control->mutex);
    if (!m_control->resumed)
      m_control->cancelled = true;
  }
  m_control->cond.notify_all();
  m_thread.join();
}

void PThread::ThreadBody(std::shared_ptr<Control> control) {
  t_current = this;
  {
    std::lock_guard<std::mutex> lock(control->mutex);
    m_tid = CurrentThreadId();
  }
  control->cond.notify_all();
  {
    std::unique_lock<std::mutex> lock(control->mutex);
    control->cond.wait(lock, [&] { return control->resumed || control->cancelled; });
    if (control->cancelled)
      return;
  }
  rt::NameCurrentThread(m_name);
  if (m_priority != NormalPriority)
    rt::ApplyThreadPriority(m_tid, m_priority);
  if (m_autoDelete) {
    PTRACE(4, "tlibthrd", "INFO\tAppend PThread to auto delete list");
    PProcess::Current().AppendAutoDelete(this);
  }
  Main();
  // Main may have deleted the object: only the control block from here on.
  t_current = nullptr;
  std::lock_guard<std::mutex> lock(control->mutex);
  control->terminated = true;
  --g_running;
  control->cond.notify_all();
}

void PThread::Resume() {
  // Our own reference: once resumed, the thread may delete this object.
  std::shared_ptr<Control> control = m_control;
  {
    std::lock_guard<std::mutex> lock(control->mutex);
    if (control->resumed || control->cancelled)
      return;
    control->resumed = true;
    ++g_running; // registered from its start, so a shutdown right after waits for it
  }
  control->cond.notify_all();
}

bool PThread::IsTerminated() const {
  std::lock_guard<std::mutex> lock(m_control->mutex);
  return m_control->terminated;
}

void PThread::WaitForTermination() {
  std::unique_lock<std::mutex> lock(m_control->mutex);
  m_control->cond.wait(lock, [this] { return m_control->terminated; });
}

bool PThread::WaitForTermination(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_control->mutex);
  return m_control->cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return m_control->terminated; });
}

void PThread::SetPriority(int priority) {
  m_priority = priority;
  rt::ApplyThreadPriority(m_tid, priority);
}

PThread* PThread::Current() { return t_current; }

int PThread::CurrentThreadId() { return int(syscall(SYS_gettid)); }

void PThread::Sleep(uint32_t ms) { rt::SleepMs(ms); }

int PThread::RegisteredCount() { return 1 + g_running.load(); }
