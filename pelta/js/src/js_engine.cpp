// The engine thread, the marshalling of calls onto it, and the engine
// library's one start and one shutdown per process.
#include "js_engine.h"

#include <jsapi.h>
#include <js/Initialization.h>
#include <js/Promise.h>
#include <js/Stack.h>

#include <utility>
#include <vector>

#include "runtime/process.h"
#include "runtime/startup.h"

namespace pelta::js::impl {

namespace {

// The engine checks its own recursion against a quota below the thread's
// stack; without an explicit stack and quota a deep recursion kills the
// process instead of failing the script.
constexpr size_t kEngineStackBytes = size_t(8) << 20;
constexpr size_t kScriptStackQuota = kEngineStackBytes - (size_t(1) << 20);
constexpr char kThreadName[] = "JSEngine";
constexpr char kStartupKey[] = "pelta::js::Engine";

struct Library {
  std::mutex mutex;
  std::condition_variable threadsGone;
  bool initialised = false;
  bool shutDown = false;
  int liveThreads = 0;
  std::vector<std::weak_ptr<Engine>> engines;
  // The engine wants its first context made while no other is being made;
  // starts are rare, so every start is serialised.
  std::mutex startMutex;
  bool interpreting = false; // under startMutex: an engine has started, interpreted
};

// Never destroyed: the process's shutdown reaches it from static destructors.
Library& L() {
  static Library* library = new Library;
  return *library;
}

thread_local Engine* t_engine = nullptr;

class EngineShutdown final : public PProcessStartup {
public:
  void OnShutdown() override { Engine::ShutdownAll(); }
};

struct StartArgs {
  Engine* engine;
  uint32_t gcMaxBytes;
  const Engine::Task* setup;
  bool first; // no engine has started yet, so no other engine thread exists
};

// A branch limit tells loop turns from the engine's other interrupt checks,
// which only the bytecode interpreter allows: the compiled tiers check at
// loop heads (their entry too) and at every call's entry. The tiers are
// switched for the whole process, and every engine thread reads the switch
// as it runs, so it is thrown once, by the first engine before its first
// script, while no other engine thread can be reading. Any context may be
// given a limit at any time, so every engine runs interpreted, limited or not.
void InterpretOnly(JSContext* cx) {
  JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_ION_ENABLE, 0);
  JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_BASELINE_ENABLE, 0);
  JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_BASELINE_INTERPRETER_ENABLE, 0);
}

} // namespace

std::shared_ptr<Engine> Engine::Start(uint32_t gcMaxBytes, const Task& setup) {
  Library& lib = L();
  std::lock_guard<std::mutex> serial(lib.startMutex);
  bool firstStart = false;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (lib.shutDown)
      return nullptr;
    if (!lib.initialised) {
      if (!JS_Init()) {
        lib.shutDown = true;
        return nullptr;
      }
      lib.initialised = firstStart = true;
    }
    ++lib.liveThreads; // counted before it exists, so a shutdown waits for it
  }
  if (firstStart) {
    // The process object's shutdown (or its static destructor) ends the
    // engine library; make sure there is one to do it.
    PProcess::Current();
    rt::RegisterStartup(kStartupKey, std::make_shared<EngineShutdown>());
  }

  std::shared_ptr<Engine> engine(new Engine);
  StartArgs args{engine.get(), gcMaxBytes, &setup, !lib.interpreting};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kEngineStackBytes);
  const int created = pthread_create(&engine->m_thread, &attr, &Engine::ThreadMain, &args);
  pthread_attr_destroy(&attr);
  if (created != 0) {
    std::lock_guard<std::mutex> lock(lib.mutex);
    --lib.liveThreads;
    lib.threadsGone.notify_all();
    engine->m_joined = true;
    return nullptr;
  }
  {
    std::unique_lock<std::mutex> lock(engine->m_mutex);
    engine->m_done.wait(lock, [&] { return engine->m_started; });
  }
  if (!engine->m_cx) {
    pthread_join(engine->m_thread, nullptr);
    engine->m_joined = true;
    return nullptr;
  }
  lib.interpreting = true;
  bool refused = false;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    refused = lib.shutDown; // the library shut down while this one started
    if (!refused) {
      std::erase_if(lib.engines, [](const std::weak_ptr<Engine>& e) { return e.expired(); });
      lib.engines.push_back(engine);
    }
  }
  if (refused) {
    engine->Stop();
    return nullptr;
  }
  return engine;
}

// The engine has no queue of its own: without one a script's promise
// reaction crashes the process. Reactions wait here until the evaluation
// that queued them ends.
class Engine::JobQueue final : public JS::JobQueue {
public:
  using Jobs = std::deque<std::unique_ptr<JS::PersistentRootedObject>>;

  JSObject* getIncumbentGlobal(JSContext* cx) override { return JS::CurrentGlobalOrNull(cx); }

  bool enqueuePromiseJob(JSContext* cx, JS::HandleObject, JS::HandleObject job, JS::HandleObject,
                         JS::HandleObject) override {
    try {
      m_jobs.push_back(std::make_unique<JS::PersistentRootedObject>(cx, job));
    } catch (...) {
      JS_ReportOutOfMemory(cx);
      return false;
    }
    return true;
  }

  // Only the engine's debugger support calls this; the binding's own runs go
  // through Engine::RunJobs.
  void runJobs(JSContext* cx) override {
    Run(cx, [] { return true; }, [](JSContext* cx) { JS_ClearPendingException(cx); });
  }

  bool empty() const override { return m_jobs.empty(); }

  ::js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* cx) override {
    auto saved = ::js::MakeUnique<Saved>(*this);
    if (!saved)
      JS_ReportOutOfMemory(cx);
    return saved;
  }

  void Run(JSContext* cx, const std::function<bool()>& beforeJob,
           const std::function<void(JSContext*)>& onFailure) {
    if (m_running)
      return; // a reaction's own checkpoint: the outer run goes on
    m_running = true;
    while (!m_jobs.empty()) {
      if (!beforeJob()) {
        m_jobs.clear();
        break;
      }
      JS::RootedObject job(cx, m_jobs.front()->get());
      m_jobs.pop_front();
      JSAutoRealm realm(cx, job);
      JS::RootedValue ignored(cx);
      if (JS::Call(cx, JS::UndefinedHandleValue, job, JS::HandleValueArray::empty(), &ignored))
        continue;
      if (!JS_IsExceptionPending(cx)) {
        m_jobs.clear();
        break;
      }
      onFailure(cx);
    }
    m_running = false;
  }

  void Clear() { m_jobs.clear(); }

private:
  class Saved final : public SavedJobQueue {
  public:
    explicit Saved(JobQueue& queue) : m_queue(queue), m_running(queue.m_running) {
      m_jobs.swap(queue.m_jobs);
      queue.m_running = false;
    }
    ~Saved() override {
      m_queue.m_jobs.swap(m_jobs);
      m_queue.m_running = m_running;
    }

  private:
    JobQueue& m_queue;
    Jobs m_jobs;
    bool m_running;
  };

  Jobs m_jobs;
  bool m_running = false;
};

Engine::~Engine() { Stop(); }

void Engine::RunJobs(JSContext* cx, const std::function<bool()>& beforeJob,
                     const std::function<void(JSContext*)>& onFailure) {
  if (m_jobs)
    m_jobs->Run(cx, beforeJob, onFailure);
}

void Engine::DropJobs() {
  if (m_jobs)
    m_jobs->Clear();
}

void* Engine::ThreadMain(void* arg) {
  const StartArgs args = *static_cast<StartArgs*>(arg);
  pthread_setname_np(pthread_self(), kThreadName);
  args.engine->Loop(args.gcMaxBytes, *args.setup, args.first);
  Library& lib = L();
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    --lib.liveThreads;
  }
  lib.threadsGone.notify_all();
  return nullptr;
}

void Engine::Loop(uint32_t gcMaxBytes, const Task& setup, bool first) {
  t_engine = this;
  JSContext* cx = JS_NewContext(gcMaxBytes);
  bool ok = cx != nullptr;
  if (ok && first)
    InterpretOnly(cx);
  if (ok) {
    JS_SetContextPrivate(cx, this);
    JS_SetNativeStackQuota(cx, kScriptStackQuota);
    ok = JS::InitSelfHostedCode(cx);
  }
  if (ok) {
    try {
      m_jobs = std::make_unique<JobQueue>();
      JS::SetJobQueue(cx, m_jobs.get());
    } catch (...) {
      ok = false;
    }
  }
  if (ok) {
    m_cx = cx;
    ok = Invoke(setup);
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cx = ok ? cx : nullptr;
    m_cxAlive = ok;
    m_started = true;
  }
  m_done.notify_all();
  if (!ok) {
    m_jobs.reset();
    if (cx)
      JS_DestroyContext(cx);
    return;
  }

  for (;;) {
    Call* call = nullptr;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [&] { return !m_queue.empty(); });
      call = m_queue.front();
      m_queue.pop_front();
    }
    if (!call->task)
      break;
    ++m_callsBegun;
    const bool ran = Invoke(*call->task);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      call->ok = ran;
      call->done = true;
    }
    m_done.notify_all();
  }

  // Every root goes before the engine context does.
  const std::set<EngineClient*> clients = m_clients;
  for (EngineClient* client : clients)
    client->CloseOnEngine(cx);
  m_clients.clear();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cxAlive = false;
  }
  m_jobs->Clear(); // its roots go before the context
  JS_DestroyContext(cx);
  m_jobs.reset();
}

bool Engine::Invoke(const Task& task) {
  try {
    task(m_cx);
    return true;
  } catch (...) {
    // Out of host memory inside a call: the call fails, the engine goes on.
    return false;
  }
}

bool Engine::Run(const Task& task) {
  if (t_engine == this)
    return Invoke(task);
  Call call;
  call.task = &task;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_stopping || !m_cxAlive)
    return false;
  m_queue.push_back(&call);
  m_wake.notify_one();
  m_done.wait(lock, [&] { return call.done; });
  return call.ok;
}

void Engine::Stop() {
  std::lock_guard<std::mutex> stopLock(m_stopMutex);
  if (m_joined)
    return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    // A script still running (a loop without a limit) ends at its next check.
    if (m_cxAlive)
      JS_RequestInterruptCallback(m_cx);
    m_queue.push_back(&m_stopMarker);
  }
  m_wake.notify_one();
  m_joined = true;
  if (t_engine == this) {
    pthread_detach(m_thread); // the loop ends after the running call
    return;
  }
  pthread_join(m_thread, nullptr);
}

bool Engine::Stopping() const { return m_stopping.load(); }

Engine* Engine::From(JSContext* cx) { return static_cast<Engine*>(JS_GetContextPrivate(cx)); }

void Engine::ShutdownAll() {
  Library& lib = L();
  std::vector<std::weak_ptr<Engine>> engines;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.shutDown = true;
    engines.swap(lib.engines);
  }
  for (auto& weak : engines)
    if (auto engine = weak.lock())
      engine->Stop();
  std::unique_lock<std::mutex> lock(lib.mutex);
  lib.threadsGone.wait(lock, [&] { return lib.liveThreads == 0; });
  if (lib.initialised) {
    JS_ShutDown();
    lib.initialised = false;
  }
}

} // namespace pelta::js::impl
