// Start-up workers: named hooks the process runs at start and, in reverse
// order of registration, at shutdown before the job pool goes down (the
// network library's "SocketStartup" destroys its pump manager here).
#pragma once

#include <memory>
#include <string>
#include <vector>

class PProcessStartup {
public:
  virtual ~PProcessStartup() = default;
  virtual void OnStartup() {}
  virtual void OnShutdown() {}
};

namespace rt {
// Registers a worker under a unique key; a second registration of the same
// key is ignored. Runs OnStartup at once.
void RegisterStartup(const std::string& key, std::shared_ptr<PProcessStartup> worker);
std::shared_ptr<PProcessStartup> FindStartup(const std::string& key);
std::vector<std::string> StartupKeys();
// Runs every worker's OnShutdown once, latest first, and forgets them.
void ShutdownStartups();
} // namespace rt
