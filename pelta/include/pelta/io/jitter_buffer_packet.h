// One timestamped media packet as the jitter buffer queues it: sequence,
// timestamp, talk-burst marker, arrival tick and the coded bytes. The object is
// also an IPipeBuffer over its payload (reach it by a dynamic cast). Not locked:
// one owner at a time; the jitter buffer hands it from writer to reader.
#pragma once

#include <cstdint>
#include <memory>

#include "pelta/base.h"

namespace pelta::io {

class PELTA_API IJitterBufferPacket : public IBase {
public:
  // A packet outside any buffer's pool; normally use IJitterBuffer::AllocatePacket.
  static std::shared_ptr<IJitterBufferPacket> New();

  ~IJitterBufferPacket() override;
  virtual uint16_t GetSequence() const = 0;
  virtual void SetSequence(uint16_t sequence) = 0;
  virtual uint32_t GetTimestamp() const = 0;
  virtual void SetTimestamp(uint32_t timestamp) = 0;
  // Set on the first packet of a talk burst.
  virtual bool GetMarker() const = 0;
  virtual void SetMarker(bool marker) = 0;
  // Millisecond tick at which the buffer took the packet.
  virtual uint32_t GetArrivalTime() const = 0;
  virtual void SetArrivalTime(uint32_t tick) = 0;
};

} // namespace pelta::io
