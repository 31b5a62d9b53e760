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
#include "runtime/owned_mutex.h"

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
  // The ...Locked functions run with m_mutex held.
  void SetDelayLocked(uint32_t minMs, uint32_t maxMs);
  std::shared_ptr<IJitterBufferPacket> ReadLocked(uint32_t now);
  // The delay follows a draining queue; true when the oldest packet must
  // wait (start of a run or of a talk burst, or a missing packet).
  bool HoldBackLocked(uint32_t now);
  // The jitter between this packet and the last one read moves the target.
  void MeasureLocked(const IJitterBufferPacket& packet, uint32_t now);
  // A queue longer than the delay grows it up to the maximum, dropping
  // packets too late for it; false when the read ends with `packet` as is.
  bool TrimLocked(std::shared_ptr<IJitterBufferPacket>& packet, uint32_t now);
  // After a calm while the target shrinks toward the jitter observed.
  void ShrinkLocked(uint32_t now);
  void ForgetLast() { m_lastTimestamp = m_lastArrival = 0; }

  mutable rt::OwnedMutex m_mutex;
  const uint32_t m_unitsPerMs; // timestamp units per millisecond
  const uint32_t m_frameMs;
  uint32_t m_capacity = 0; // packets
  uint32_t m_minDelay = 0; // ms, as every delay below
  uint32_t m_maxDelay = 0;
  const uint32_t m_markerLimit = 10; // marked packets in a row before markers are ignored
  uint32_t m_currentDelay = 0;
  uint32_t m_targetDelay = 0;
  bool m_waitingFirst = true;
  bool m_noReadYet = true;
  uint32_t m_tooLateCount = 0; // packets
  uint32_t m_overrunCount = 0; // packets
  uint32_t m_consecutiveFull = 0; // writes
  uint32_t m_markerCount = 0;
  uint32_t m_lastAdjust = 0;    // tick (ms) of the last change of the target
  uint32_t m_lastTimestamp = 0; // timestamp units, as every timestamp
  uint32_t m_lastArrival = 0;   // tick (ms)
  int64_t m_observed = 0;       // ms: the largest twice-jitter since the last change
  uint32_t m_measureCount = 0;
  uint32_t m_expectedTimestamp = 0;
  PacketQueue m_queue;
  std::list<std::shared_ptr<JitterBufferPacket>> m_pool;
};

} // namespace pelta::io::impl
