// Jitter-buffer packets: header fields plus a payload queue.
#include "jitter_buffer_packet.h"

namespace pelta::io {

IJitterBufferPacket::~IJitterBufferPacket() = default;

std::shared_ptr<IJitterBufferPacket> IJitterBufferPacket::New() {
  return std::make_shared<impl::JitterBufferPacket>();
}

namespace impl {

JitterBufferPacket::JitterBufferPacket() : m_payload(util::IPipeBuffer::New()) {}

void JitterBufferPacket::Recycle() {
  m_sequence = 0;
  m_timestamp = 0;
  m_marker = false;
  m_arrivalTime = 0;
  m_payload->SetSize(0);
}

} // namespace impl
} // namespace pelta::io
