// InteractCopyMap: the unanswered interactions, under their own lock.
#include "client/interact_copy_map.h"

void InteractCopyMap::Add(uint32_t seqNumber, const YMPSignal& signal) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A sequence number added again replaces the old copy and starts a fresh 20000 ms timer, so one
  // entry per number is kept.
  m_entries[seqNumber] = Entry{signal, PassiveTimer(kExpiryMs)};
}
void InteractCopyMap::Remove(uint32_t seqNumber) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.erase(seqNumber);
}
bool InteractCopyMap::Take(uint32_t seqNumber, YMPSignal& signal) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_entries.find(seqNumber);
  if (it == m_entries.end())
    return false;
  // The copy is moved out before erase, because erase destroys the entry it lives in.
  signal = std::move(it->second.signal);
  m_entries.erase(it);
  return true;
}
// Expired copies are gathered under the lock and handed back, so callers report timeouts without
// holding it.
std::vector<std::pair<uint32_t, YMPSignal>> InteractCopyMap::TakeExpired() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::pair<uint32_t, YMPSignal>> expired;
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it->second.timer.IsExpired()) {
      expired.emplace_back(it->first, std::move(it->second.signal));
      // erase returns the following entry, keeping the walk valid; map order makes the result
      // ascending by sequence number.
      it = m_entries.erase(it);
    } else {
      ++it;
    }
  }
  return expired;
}
size_t InteractCopyMap::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries.size();
}
void InteractCopyMap::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
}
