// Test helper: a wave callback target that collects finished buffers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "wave/wave_types.h"

struct DoneCollector {
  std::mutex mutex;
  std::condition_variable cond;
  std::deque<wave::WaveHdr*> done;
  int opens = 0;
  int closes = 0;

  static void Callback(wave::Message m, void* instance, wave::WaveHdr* h) {
    auto* self = static_cast<DoneCollector*>(instance);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (m == wave::Message::Open)
      ++self->opens;
    else if (m == wave::Message::Close)
      ++self->closes;
    else
      self->done.push_back(h);
    self->cond.notify_all();
  }

  // Waits (real time, generously) for a finished buffer; null when none came.
  wave::WaveHdr* Take(int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !done.empty(); }))
      return nullptr;
    wave::WaveHdr* h = done.front();
    done.pop_front();
    return h;
  }

  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return done.size();
  }
};
