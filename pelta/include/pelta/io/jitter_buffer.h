// Adaptive play-out buffer for timestamped packets: the network side writes
// packets as they come, the play-out side reads one per frame period, and the
// delay in between follows the measured jitter between a minimum and a maximum.
// Thread-safe: every operation takes the buffer's one lock (typically the
// network thread allocates and writes, the play-out thread reads).
#pragma once

#include <cstdint>
#include <memory>

#include "pelta/base.h"
#include "pelta/io/jitter_buffer_packet.h"

namespace pelta::io {

class PELTA_API IJitterBuffer : public IBase {
public:
  // `frameSamples` clock units per packet at `sampleRate` units per second;
  // starts with a delay of 60..240 ms.
  static std::shared_ptr<IJitterBuffer> New(uint32_t frameSamples, uint32_t sampleRate);

  ~IJitterBuffer() override;
  // A cleared packet from the buffer's pool (reused once nobody holds it).
  virtual std::shared_ptr<IJitterBufferPacket> AllocatePacket() = 0;
  // Empties the queue and restarts adaptation between these bounds (ms).
  virtual void SetDelay(uint32_t minMs, uint32_t maxMs) = 0;
  virtual void GetDelay(uint32_t& minMs, uint32_t& maxMs) const = 0;
  virtual uint32_t GetFrameSamples() const = 0;
  virtual uint32_t GetClockRate() const = 0;
  // Queues a packet (an empty pointer is ignored; a duplicate sequence is dropped).
  virtual void Write(const std::shared_ptr<IJitterBufferPacket>& packet) = 0;
  // The packet due now, or an empty pointer while nothing is due.
  virtual std::shared_ptr<IJitterBufferPacket> Read() = 0;
  // SetDelay again with the current bounds.
  virtual void Reset() = 0;
};

} // namespace pelta::io
