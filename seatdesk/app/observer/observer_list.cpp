// The observer list: weak entries compared by ownership, a snapshot notified
// outside the lock.
#include "observer/observer_list.h"

#include <algorithm>

namespace corvane::tools {
namespace {

// Two pointers made from different interfaces of one object share its
// ownership record, whatever their addresses.
bool SameObject(const std::weak_ptr<IObserver>& a, const std::weak_ptr<IObserver>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

ObserverList::~ObserverList() { Clear(); }

void ObserverList::Attach(const std::weak_ptr<IObserver>& observer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool listed = std::any_of(m_observers.begin(), m_observers.end(),
                                  [&](const auto& entry) { return SameObject(entry, observer); });
  if (!listed)
    m_observers.push_back(observer);
}

void ObserverList::Detach(const std::weak_ptr<IObserver>& observer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::erase_if(m_observers, [&](const auto& entry) { return SameObject(entry, observer); });
}

void ObserverList::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_observers.clear();
}

size_t ObserverList::GetSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_observers.size();
}

void ObserverList::Notify(IObservable* source) {
  std::vector<std::weak_ptr<IObserver>> snapshot;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    snapshot = m_observers;
  }
  for (const auto& entry : snapshot) {
    // Null also while the object is being destroyed.
    if (auto observer = entry.lock())
      observer->OnUpdate(source);
    else
      Detach(entry);
  }
}

} // namespace corvane::tools
