// The jitter buffer's queue: packets ordered by sequence number, oldest first.
// Sequence numbers are 16-bit and wrap, so each is placed by serial-number
// arithmetic relative to the newest queued packet; the stored keys stay a
// total order however often the counter wraps. Not locked (the buffer's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pelta/io/jitter_buffer_packet.h"

namespace pelta::io::impl {

class PacketQueue {
public:
  // Room for `count` packets without allocating (bounded, so a huge maximum
  // delay cannot reserve unbounded memory).
  void Reserve(size_t count);
  // False (and nothing added) when a packet with this sequence is queued.
  bool Add(std::shared_ptr<IJitterBufferPacket> packet);
  std::shared_ptr<IJitterBufferPacket> TakeOldest();
  const IJitterBufferPacket& Oldest() const { return *m_entries.front().packet; }
  const IJitterBufferPacket& Newest() const { return *m_entries.back().packet; }
  size_t Count() const { return m_entries.size(); }
  bool Empty() const { return m_entries.empty(); }
  void Clear() { m_entries.clear(); }

private:
  struct Entry {
    int64_t key; // the sequence number unwrapped
    std::shared_ptr<IJitterBufferPacket> packet;
  };
  // Entries sorted by key, oldest first.
  std::vector<Entry> m_entries;
  // Key of the last packet added or taken: the reference while the queue is empty.
  int64_t m_lastKey = 0;
};

} // namespace pelta::io::impl
