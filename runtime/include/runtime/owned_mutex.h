// rt::OwnedMutex: a std::mutex that, in debug builds, remembers which thread
// holds it, so a function that must be called with it held (the ...Locked
// functions) can assert so. Release builds keep only the plain mutex's work.
#pragma once

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

namespace rt {

class OwnedMutex {
public:
  void lock() {
    m_mutex.lock();
    SetOwner(std::this_thread::get_id());
  }
  bool try_lock() {
    if (!m_mutex.try_lock())
      return false;
    SetOwner(std::this_thread::get_id());
    return true;
  }
  void unlock() {
    SetOwner(std::thread::id());
    m_mutex.unlock();
  }
  // Debug builds: stops the program unless the calling thread holds it.
  void AssertHeld() const { assert(m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id()); }

private:
  void SetOwner([[maybe_unused]] std::thread::id owner) {
#ifndef NDEBUG
    m_owner.store(owner, std::memory_order_relaxed);
#endif
  }

  std::mutex m_mutex;
  // Present in every build, so the layout never depends on NDEBUG.
  std::atomic<std::thread::id> m_owner{};
};

} // namespace rt
