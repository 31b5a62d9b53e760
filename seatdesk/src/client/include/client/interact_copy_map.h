// InteractCopyMap: copies of the interactions a session sent and that are
// not answered yet, by sequence number, each with its expiry timer. Its own
// lock; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "network/passive_timer.h"
#include "protocol/ymp_signal.h"

class InteractCopyMap {
public:
  // An interaction unanswered this long is reported as timed out.
  static constexpr uint32_t kExpiryMs = 20000;

  struct Entry {
    YMPSignal signal;
    PassiveTimer timer;
  };
  void Add(uint32_t seqNumber, const YMPSignal& signal);
  void Remove(uint32_t seqNumber);
  // Takes the entry out; false when there is none.
  bool Take(uint32_t seqNumber, YMPSignal& signal);
  // Every expired entry, taken out in ascending order.
  std::vector<std::pair<uint32_t, YMPSignal>> TakeExpired();
  size_t GetCount() const;
  void Clear();

private:
  mutable std::mutex m_mutex;
  std::map<uint32_t, Entry> m_entries;
};
