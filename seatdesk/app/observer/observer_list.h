// corvane::tools::ObserverList: the weak observer list every observable holds.
// Attach, Detach and Clear are safe from any thread; Notify calls a snapshot
// outside the list's lock, so an observer may attach, detach, clear or start
// another notification from inside OnUpdate.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "observer/observable.h"
#include "observer/observer.h"

namespace corvane::tools {

class ObserverList {
public:
  ObserverList() = default;
  virtual ~ObserverList();
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  // Nothing when the same object is listed already; an expired pointer is
  // listed too and dropped by the next Notify.
  void Attach(const std::weak_ptr<IObserver>& observer);
  // Removes every entry of the same object; the rest keep their order.
  void Detach(const std::weak_ptr<IObserver>& observer);
  void Clear();
  // Every observer alive when the pass started, in attachment order; expired
  // entries are detached. One attached during the pass is first called in
  // the next one.
  void Notify(IObservable* source);

  size_t GetSize() const;

private:
  mutable std::mutex m_mutex;
  std::vector<std::weak_ptr<IObserver>> m_observers;
};

} // namespace corvane::tools
