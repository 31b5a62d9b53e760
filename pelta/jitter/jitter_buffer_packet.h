// The packet the jitter buffer queues; also an IPipeBuffer over its payload.
// Not locked: one owner at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "pelta/io/jitter_buffer_packet.h"
#include "pelta/util/pipe_buffer.h"

namespace pelta::io::impl {

class JitterBufferPacket : public IJitterBufferPacket, public util::IPipeBuffer {
public:
  JitterBufferPacket();

  // Back to a fresh packet, keeping the payload's storage for reuse.
  void Recycle();

  uint16_t GetSequence() const override { return m_sequence; }
  void SetSequence(uint16_t sequence) override { m_sequence = sequence; }
  uint32_t GetTimestamp() const override { return m_timestamp; }
  void SetTimestamp(uint32_t timestamp) override { m_timestamp = timestamp; }
  bool GetMarker() const override { return m_marker; }
  void SetMarker(bool marker) override { m_marker = marker; }
  uint32_t GetArrivalTime() const override { return m_arrivalTime; }
  void SetArrivalTime(uint32_t tick) override { m_arrivalTime = tick; }

  uint32_t Write(Buffer& window) override { return m_payload->Write(window); }
  uint32_t Read(Buffer& window) override { return m_payload->Read(window); }
  void Clear() override { m_payload->Clear(); }
  uint32_t GetSize() const override { return m_payload->GetSize(); }
  void SetSize(uint32_t n) override { m_payload->SetSize(n); }
  uint8_t* GetData() override { return m_payload->GetData(); }
  const uint8_t* GetData() const override { return m_payload->GetData(); }

private:
  uint16_t m_sequence = 0;
  uint32_t m_timestamp = 0;
  bool m_marker = false;
  uint32_t m_arrivalTime = 0;
  std::shared_ptr<util::IPipeBuffer> m_payload;
};

} // namespace pelta::io::impl
