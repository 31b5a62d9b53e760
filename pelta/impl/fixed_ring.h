// A double-ended queue in storage sized once, so pushing and popping never
// allocate. Not locked: guarded by its owner.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace pelta::impl {

template <typename T>
class FixedRing {
public:
  void Reset(size_t capacity) {
    m_items.assign(capacity, T());
    m_head = m_count = 0;
  }
  void Clear() {
    for (size_t i = 0; i < m_count; ++i)
      m_items[(m_head + i) % m_items.size()] = T();
    m_head = m_count = 0;
  }
  bool PushBack(T item) {
    if (m_count == m_items.size())
      return false;
    m_items[(m_head + m_count) % m_items.size()] = std::move(item);
    ++m_count;
    return true;
  }
  bool PushFront(T item) {
    if (m_count == m_items.size())
      return false;
    m_head = (m_head + m_items.size() - 1) % m_items.size();
    m_items[m_head] = std::move(item);
    ++m_count;
    return true;
  }
  // An empty T when there is nothing.
  T PopFront() {
    if (m_count == 0)
      return T();
    T item = std::move(m_items[m_head]);
    m_items[m_head] = T();
    m_head = (m_head + 1) % m_items.size();
    --m_count;
    return item;
  }
  size_t Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }

private:
  std::vector<T> m_items;
  size_t m_head = 0;
  size_t m_count = 0;
};

} // namespace pelta::impl
