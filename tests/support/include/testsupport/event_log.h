// EventLog: what a test's recording sink was told, in order. Each record has
// at least a `name` and an int `value` (a result, a reason, an error), plus
// whatever its suite keeps beside (the thread it came on). Counted, read and
// waited for from any thread, under one lock and one condition.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/eventually.h"

namespace testsupport {

template <typename Record>
class EventLog {
public:
  // Appends `record`; `keep`, when given, runs first under the log's lock
  // (to store a copy of what the call was handed, read later with Get).
  void Add(Record record, const std::function<void()>& keep = {}) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (keep)
        keep();
      m_records.push_back(std::move(record));
    }
    m_cond.notify_all();
  }

  int Count(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return CountLocked(name);
  }
  // Waits (real time) until `name` has been seen `count` times.
  bool Wait(const std::string& name, int count = 1, int timeoutMs = kWaitMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return CountLocked(name) >= count; });
  }
  // The values of one kind of record, in order.
  std::vector<int> Values(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int> out;
    for (const auto& r : m_records)
      if (r.name == name)
        out.push_back(r.value);
    return out;
  }
  // Every record's name in order, leaving out those named `skip`.
  std::vector<std::string> Names(const std::string& skip = {}) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& r : m_records)
      if (skip.empty() || r.name != skip)
        out.push_back(r.name);
    return out;
  }
  std::vector<Record> Records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
  }
  // The latest record named `name`; a default one when there is none.
  Record Last(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
      if (it->name == name)
        return *it;
    return {};
  }
  size_t Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
  }
  // A copy of something `keep` stored, taken under the log's lock.
  template <typename T>
  T Get(const T& field) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return field;
  }

private:
  int CountLocked(const std::string& name) const {
    int n = 0;
    for (const auto& r : m_records)
      n += r.name == name;
    return n;
  }

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cond;
  std::vector<Record> m_records;
};

} // namespace testsupport
