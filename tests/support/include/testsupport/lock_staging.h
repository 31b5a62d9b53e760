// Staging a lock interleaving between threads, deterministically: latches
// that one thread sets and another waits for, a stage point at the moment a
// given thread is about to take a given socket's write lock (through
// SocketTCP's lock hook), and a guard that turns a deadlock into a failed
// test instead of a hung run.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "network/socket_tcp.h"
#include "testsupport/eventually.h"

namespace testsupport {

// Set once, waited for by anyone.
class Latch {
public:
  void Set() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_set = true;
    }
    m_cond.notify_all();
  }
  bool Wait(std::chrono::milliseconds limit = kWaitLimit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, limit, [&] { return m_set; });
  }
  bool IsSet() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_set = false;
};

// Sets `reached` when `thread` starts `operation` ("Write" or "Close") on
// `socket`, just before that operation takes the socket's write lock. One
// stage at a time per process; the hook is removed when the stage goes, and
// the stage outlives any hook call already looking at it (a pump may still be
// closing the socket when the test's scope ends).
class WriteLockStage {
public:
  WriteLockStage(SocketTCP& socket, const char* operation) : m_socket(&socket), m_operation(operation) {
    {
      std::lock_guard<std::mutex> lock(CurrentMutex());
      Current() = this;
    }
    SocketTCP::SetLockHook(&WriteLockStage::Hook);
  }
  ~WriteLockStage() {
    SocketTCP::SetLockHook(nullptr);
    std::lock_guard<std::mutex> lock(CurrentMutex());
    Current() = nullptr;
  }
  WriteLockStage(const WriteLockStage&) = delete;
  WriteLockStage& operator=(const WriteLockStage&) = delete;

  // From now on the stage watches the calling thread.
  void WatchThisThread() { m_thread = std::this_thread::get_id(); }

  Latch reached;

private:
  static WriteLockStage*& Current() {
    static WriteLockStage* current = nullptr;
    return current;
  }
  // Held by a hook call while it looks at the stage, and by the stage's end.
  static std::mutex& CurrentMutex() {
    static std::mutex mutex;
    return mutex;
  }
  static void Hook(SocketTCP& socket, const char* operation) {
    std::lock_guard<std::mutex> lock(CurrentMutex());
    WriteLockStage* stage = Current();
    if (stage && &socket == stage->m_socket && std::strcmp(operation, stage->m_operation) == 0 &&
        std::this_thread::get_id() == stage->m_thread.load())
      stage->reached.Set();
  }

  SocketTCP* m_socket;
  const char* m_operation;
  std::atomic<std::thread::id> m_thread{};
};

// Runs `work` on a thread of its own and waits for it. When it has not
// returned within the limit, two threads wait for each other for ever: the
// process cannot go on, so the failure is written out and the run ends.
inline void MustReturn(const char* what, const std::function<void()>& work,
                       std::chrono::milliseconds limit = kWaitLimit) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread runner([&] {
    work();
    done.set_value();
  });
  if (finished.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not return: deadlock";
    std::fprintf(stderr, "DEADLOCK: %s did not return within %lld ms\n", what,
                 static_cast<long long>(limit.count()));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  }
  runner.join();
}

} // namespace testsupport
