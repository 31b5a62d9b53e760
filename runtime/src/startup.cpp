/*
 * Keeps a process-wide, mutex-guarded list of startup workers keyed by string, in registration
 * order. Registering ignores null workers and repeated keys, and runs OnStartup after the lock is
 * released; shutdown empties the list and runs OnShutdown in reverse order.
 */
#include "runtime/startup.h"

#include <mutex>
#include <utility>

namespace {
struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::shared_ptr<PProcessStartup>>> workers;
};
Registry& R() {
  // Never freed, so it stays usable during static destruction.
  static Registry* r = new Registry;
  return *r;
}
} // namespace

namespace rt {

void RegisterStartup(const std::string& key, std::shared_ptr<PProcessStartup> worker) {
  if (!worker)
    return;
  {
    std::lock_guard<std::mutex> lock(R().mutex);
    for (auto& [k, w] : R().workers)
      if (k == key)
        return;
    R().workers.emplace_back(key, worker);
  }
  // Outside the lock, so OnStartup can call RegisterStartup or FindStartup without deadlock.
  worker->OnStartup();
}

std::shared_ptr<PProcessStartup> FindStartup(const std::string& key) {
  std::lock_guard<std::mutex> lock(R().mutex);
  for (auto& [k, w] : R().workers)
    if (k == key)
      return w;
  return nullptr;
}

std::vector<std::string> StartupKeys() {
  std::lock_guard<std::mutex> lock(R().mutex);
  std::vector<std::string> keys;
  for (auto& [k, w] : R().workers)
    keys.push_back(k);
  return keys;
}

void ShutdownStartups() {
  decltype(R().workers) workers;
  {
    std::lock_guard<std::mutex> lock(R().mutex);
    workers.swap(R().workers);
  }
  for (auto it = workers.rbegin(); it != workers.rend(); ++it)
    it->second->OnShutdown();
}

} // namespace rt
