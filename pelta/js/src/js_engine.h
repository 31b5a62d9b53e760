// One engine instance: a thread of its own with a large stack, the engine
// context that lives and is used only on it, and the queue that brings every
// binding call there. Also the engine library's start (the first engine) and
// its shutdown for good (a start-up worker of the process).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>

struct JSContext;
class JSObject;

namespace pelta::js::impl {

// Something holding engine roots, closed on the engine thread before the
// engine context goes.
class EngineClient {
public:
  virtual ~EngineClient() = default;
  virtual void CloseOnEngine(JSContext* cx) = 0;
};

class Engine {
public:
  using Task = std::function<void(JSContext*)>;

  // Starts the thread and its engine context with this heap limit, then runs
  // `setup` there. Empty when the engine cannot start, for good after the
  // library's shutdown.
  static std::shared_ptr<Engine> Start(uint32_t gcMaxBytes, const Task& setup);
  // Stops the engine; never call it on the engine thread.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs `task` on the engine thread and waits for it (inline when called
  // there). false when the engine has stopped or the task threw.
  bool Run(const Task& task);
  // Interrupts a running script, closes every client, destroys the engine
  // context and joins the thread. Idempotent.
  void Stop();
  // True once Stop has begun: a running script should end.
  bool Stopping() const;
  // Calls the engine thread has begun so far (a caller can tell that its
  // call is under way on the engine).
  uint64_t CallsBegun() const { return m_callsBegun.load(); }

  // Engine thread only.
  void Attach(EngineClient* client) { m_clients.insert(client); }
  void Detach(EngineClient* client) { m_clients.erase(client); }
  static Engine* From(JSContext* cx);
  // Runs the promise reactions queued so far, and those they queue, in
  // order. `beforeJob` may refuse the next one; `onFailure` takes a failed
  // job's exception. A job stopped without an exception (the interrupt
  // refused to go on) drops the rest, as does a refusal.
  void RunJobs(JSContext* cx, const std::function<bool()>& beforeJob,
               const std::function<void(JSContext*)>& onFailure);
  // Forgets every queued reaction.
  void DropJobs();

  // The library's end: stops every engine, then shuts the engine library
  // down; later starts fail.
  static void ShutdownAll();

private:
  struct Call {
    const Task* task = nullptr; // null: the stop marker
    bool done = false;
    bool ok = false;
  };

  Engine() = default;
  static void* ThreadMain(void* self);
  void Loop(uint32_t gcMaxBytes, const Task& setup, bool first);
  bool Invoke(const Task& task);

  class JobQueue;

  pthread_t m_thread{};
  std::unique_ptr<JobQueue> m_jobs; // engine thread only
  JSContext* m_cx = nullptr;
  std::set<EngineClient*> m_clients;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake; // engine thread: a call is queued
  std::condition_variable m_done; // callers: a call has finished
  std::deque<Call*> m_queue;
  Call m_stopMarker;
  bool m_started = false;  // the engine context is ready (or failed: m_cx null)
  std::atomic<bool> m_stopping{false};
  std::atomic<uint64_t> m_callsBegun{0};
  bool m_cxAlive = false;  // guards interrupt requests from other threads

  std::mutex m_stopMutex;  // one Stop joins, the others wait for it
  bool m_joined = false;
};

} // namespace pelta::js::impl
