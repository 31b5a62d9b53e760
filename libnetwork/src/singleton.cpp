// The singleton registry: logs creation and deletion, deletes survivors
// when the program ends.
#include "network/singleton.h"

#include <algorithm>
#include <cstdlib>
#include <list>
#include <mutex>

#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "singleton";

struct Registry {
  std::mutex mutex;
  std::list<SingletonBase*> instances;
  int live = 0;
  bool destroying = false;
  bool atExitRegistered = false;
};

Registry& Reg() {
  static Registry* registry = new Registry; // never destroyed: used at exit
  return *registry;
}

[[maybe_unused]] Registry& g_registryAtStart = Reg();

void DeleteSurvivors() { SingletonBase::DeleteAll(); }
} // namespace

void SingletonReportDuplicate() {
  PTRACE(0, kModule, "Assertion fail: Duplicate singleton instance");
}

SingletonBase::SingletonBase(std::string name) : m_name(std::move(name)) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  ++r.live;
  PTRACE(4, kModule, "INFO\tcreate instance: " << m_name << "(" << r.live << ")");
  r.instances.push_back(this);
  // Registered on first use rather than at start, so that it runs before the
  // statics this instance came to depend on (the job pool) are destroyed.
  if (!r.atExitRegistered) {
    r.atExitRegistered = true;
    std::atexit(DeleteSurvivors);
  }
}

SingletonBase::~SingletonBase() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  --r.live;
  PTRACE(4, kModule, "INFO\tdelete instance: " << m_name << "(" << r.live << " objects left)");
  if (!r.destroying)
    r.instances.remove(this);
}

int SingletonBase::GetLiveCount() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.live;
}

void SingletonBase::DeleteAll() {
  Registry& r = Reg();
  std::list<SingletonBase*> survivors;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.destroying = true;
    survivors.swap(r.instances);
  }
  for (SingletonBase* instance : survivors)
    delete instance;
  std::lock_guard<std::mutex> lock(r.mutex);
  r.destroying = false;
}
