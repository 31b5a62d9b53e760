// The adaptive jitter buffer behind IJitterBuffer. One mutex guards all state;
// every operation takes it.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "jitter_buffer_packet.h"
#include "packet_queue.h"
#include "pelta/io/jitter_buffer.h"

namespace pelta::io::impl {

class JitterBuffer : public IJitterBuffer {
public:
  JitterBuffer(uint32_t frameSamples, uint32_t sampleRate);
  ~JitterBuffer() override;

  std::shared_ptr<IJitterBufferPacket> AllocatePacket() override;
  void SetDelay(uint32_t minMs, uint32_t maxMs) override;
  void GetDelay(uint32_t& minMs, uint32_t& maxMs) const override;
  uint32_t GetFrameSamples() const override;
  uint32_t GetClockRate() const override;
  void Write(const std::shared_ptr<IJitterBufferPacket>& packet) override;
  std::shared_ptr<IJitterBufferPacket> Read() override;
  void Reset() override;

  // Statistics and adaptation state, for tests and benchmarks.
  struct State {
    uint32_t currentDelay, targetDelay, capacity;
    uint32_t tooLateCount, overrunCount;
    size_t queued, pooled;
  };
  State GetState() const;

private:
  void SetDelayLocked(uint32_t minMs, uint32_t maxMs);
  std::shared_ptr<IJitterBufferPacket> ReadLocked(uint32_t now);
  void ForgetLast() { m_lastTimestamp = m_lastArrival = 0; }

  mutable std::mutex m_mutex;
  const uint32_t m_unitsPerMs;
  const uint32_t m_frameMs;
  uint32_t m_capacity = 0;
  uint32_t m_minDelay = 0;
  uint32_t m_maxDelay = 0;
  const uint32_t m_markerLimit = 10;
  uint32_t m_currentDelay = 0;
  uint32_t m_targetDelay = 0;
  bool m_waitingFirst = true;
  bool m_noReadYet = true;
  uint32_t m_tooLateCount = 0;
  uint32_t m_overrunCount = 0;
  uint32_t m_consecutiveFull = 0;
  uint32_t m_markerCount = 0;
  uint32_t m_lastAdjust = 0;
  uint32_t m_lastTimestamp = 0;
  uint32_t m_lastArrival = 0;
  int64_t m_observed = 0;
  uint32_t m_measureCount = 0;
  uint32_t m_expectedTimestamp = 0;
  PacketQueue m_queue;
  std::list<std::shared_ptr<JitterBufferPacket>> m_pool;
};

} // namespace pelta::io::impl
