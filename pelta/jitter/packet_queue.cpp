// Serial-number ordered packet queue of the jitter buffer.
#include "packet_queue.h"

#include <algorithm>

namespace pelta::io::impl {

namespace {
// The most entries reserved up front; a queue allowed more grows on demand.
constexpr size_t kMaxReserve = 1024;
} // namespace

void PacketQueue::Reserve(size_t count) { m_entries.reserve(std::min(count, kMaxReserve)); }

bool PacketQueue::Add(std::shared_ptr<IJitterBufferPacket> packet) {
  const uint16_t sequence = packet->GetSequence();
  const int64_t reference = m_entries.empty() ? m_lastKey : m_entries.back().key;
  // The distance from the reference in the range -32768..32767: a packet just
  // past the wrap lands after the newest, a straggler from before it, before.
  const int64_t key = reference + int16_t(uint16_t(sequence - uint16_t(reference)));

  // Most packets arrive in order, so look for the place from the newest end.
  size_t at = m_entries.size();
  for (size_t i = m_entries.size(); i-- > 0;) {
    if (m_entries[i].packet->GetSequence() == sequence)
      return false;
    if (m_entries[i].key > key)
      at = i;
  }
  m_entries.insert(m_entries.begin() + at, Entry{key, std::move(packet)});
  m_lastKey = key;
  return true;
}

std::shared_ptr<IJitterBufferPacket> PacketQueue::TakeOldest() {
  if (m_entries.empty())
    return nullptr;
  std::shared_ptr<IJitterBufferPacket> packet = std::move(m_entries.front().packet);
  m_lastKey = m_entries.front().key;
  m_entries.erase(m_entries.begin());
  return packet;
}

} // namespace pelta::io::impl
