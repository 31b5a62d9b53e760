// PPooledThread: each Start hands one run of Main to the pool.
#include "runtime/pooled_thread.h"

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

#include "runtime/thread_pool.h"
#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "osutils";
}

struct PPooledThread::RunState {
  std::atomic<bool> finished{true};
  std::atomic<bool> running{false};
  std::atomic<int> runTid{0};
  rt::SyncPoint completion;
};

class PPooledThread::RunJob : public JobBase {
public:
  RunJob(std::string name, int priority, std::shared_ptr<RunState> state, PPooledThread* object)
      : JobBase(std::move(name), priority), m_state(std::move(state)), m_object(object) {}

  // The run ends here, however it went: Main returned or threw, or the pool
  // dropped the job unrun. Waiters must never outlast it.
  ~RunJob() override {
    m_state->runTid = 0;
    m_state->running = false;
    m_state->completion.Signal();
  }

  void Run() override {
    m_state->runTid = PThread::CurrentThreadId();
    m_object->Main(); // may release the object; only the shared state is touched after
  }

private:
  std::shared_ptr<RunState> m_state;
  PPooledThread* m_object;
};

PPooledThread::PPooledThread() : m_state(std::make_shared<RunState>()) {}

PPooledThread::~PPooledThread() {
  // Released by its own run: waiting would wait for itself.
  if (OnRunThread())
    return;
  WaitForCompletion();
}

bool PPooledThread::OnRunThread() const { return m_state->runTid.load() == PThread::CurrentThreadId(); }

bool PPooledThread::IsRunning() const { return m_state->running.load(); }

bool PPooledThread::Start(int priority) {
  if (OnRunThread()) {
    PTRACE(0, kModule, "ERR\tPPooledThread " << GetClassName() << " Start called from its own run");
    return false;
  }
  AwaitRun();
  RunState& s = *m_state;
  s.completion.Wait(0);
  s.finished = false;
  s.running = true;
  // A pool that has shut down drops the job, which ends the run at once.
  return PThreadPool::Execute(new RunJob(GetClassName(), priority, m_state, this));
}

void PPooledThread::WaitForCompletion() {
  if (OnRunThread()) {
    PTRACE(0, kModule, "ERR\tPPooledThread " << GetClassName()
                                             << " WaitForCompletion called from its own run");
    return;
  }
  AwaitRun();
}

void PPooledThread::AwaitRun() {
  RunState& s = *m_state;
  if (!s.finished.load()) {
    s.completion.Wait();
    s.finished = true;
    s.completion.Signal(); // let other waiters pass too
  }
}

std::string PPooledThread::GetClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  size_t end = name.find('<');
  size_t colon = name.rfind("::", end);
  if (colon != std::string::npos)
    name.erase(0, colon + 2);
  return name;
}
