// The process-wide choice of wave backend.
#include <mutex>

#include "wave/wave_backend.h"

namespace wave {

namespace {
std::mutex g_mutex;
std::shared_ptr<Backend> g_installed;
} // namespace

// Returns the installed backend when one is set; otherwise the lock is released first and the
// result of AlsaBackend is returned.
std::shared_ptr<Backend> CurrentBackend() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_installed)
      return g_installed;
  }
  return AlsaBackend();
}

// Passing null uninstalls, so CurrentBackend falls back again.
void SetBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_installed = std::move(backend);
}

} // namespace wave
