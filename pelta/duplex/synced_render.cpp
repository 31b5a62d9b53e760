// Playback half: the caller's frames go up to 48 kHz for the device, and each
// played frame is kept in the echo-reference jitter buffer for the capture half.
#include <algorithm>

#include "full_duplex_device.h"
#include "frame_format.h"

namespace pelta::io::impl {

SyncedRender::~SyncedRender() = default;

bool SyncedRender::OpenRender(std::string_view device, const Format& format) {
  CloseRender();
  const uint32_t frameBytes = CallerFrameBytes(format);
  if (frameBytes == 0)
    return false;

  std::lock_guard lock(m_lock);
  auto dev = IDevice::New(false);
  if (!dev->Open(device, Format(kDeviceRate, 16, 1), BufferParam(kDeviceFrameBytes, kRenderBuffers)))
    return false;
  m_stream = dynamic_cast<IRender*>(dev.get());
  if (!m_stream) {
    dev->Close();
    return false;
  }
  m_device = std::move(dev);
  m_format = format;
  m_param = BufferParam(frameBytes, kRenderBuffers);
  m_in = util::IPipeBuffer::New();
  m_fromCaller = dsp::IResampler::New(1, kResamplerQuality);
  m_deviceWrite.assign(kDeviceFrameBytes, 0);
  m_midPath = format.sampleRate < kMidRate;
  if (m_midPath) {
    m_up = dsp::IResampler::New(1, kResamplerQuality);
    m_up->SetRate(kMidFrameBytes, kDeviceFrameBytes);
    m_fromCaller->SetRate(frameBytes, kMidFrameBytes);
    m_frame.assign(kMidFrameBytes, 0);
    m_echo = IJitterBuffer::New(kMidFrameBytes / 2, kMidRate);
  } else {
    m_fromCaller->SetRate(frameBytes, kDeviceFrameBytes);
    m_echo = IJitterBuffer::New(frameBytes / 2, format.sampleRate);
  }
  // The echo reference lines up with the capture of the same sound after
  // about as long as the playback buffers hold.
  m_echo->SetDelay(kRenderBuffers * kFrameMs - 40, kRenderBuffers * kFrameMs);
  m_level.SetBits(16);
  m_level.Clear();
  m_sequence = 0;
  m_timestamp = 0;
  return true;
}

void SyncedRender::CloseRender() {
  std::lock_guard lock(m_lock);
  if (m_device)
    m_device->Close();
  m_device.reset();
  m_stream = nullptr;
  m_up.reset();
  m_fromCaller.reset();
  m_in.reset();
  m_echo.reset();
  m_frame.clear();
  m_deviceWrite.clear();
  m_format = Format::afnull;
  m_param = BufferParam();
  m_midPath = false;
  m_level.Clear();
  m_sequence = 0;
  m_timestamp = 0;
}

bool SyncedRender::RenderIsOpen() const {
  std::lock_guard lock(m_lock);
  return m_device != nullptr;
}

BufferParam SyncedRender::RenderParam() const {
  std::lock_guard lock(m_lock);
  return m_param;
}

void SyncedRender::AbortRender() {
  std::lock_guard lock(m_lock);
  if (m_device)
    m_device->Abort();
}

const Format SyncedRender::GetFormat() const {
  std::lock_guard lock(m_lock);
  return m_format;
}

uint32_t SyncedRender::GetPosition() const {
  std::lock_guard lock(m_lock);
  return m_stream ? m_stream->GetPosition() : 0;
}

bool SyncedRender::Write(Buffer& window) {
  if (!m_stream)
    return false;
  const uint32_t frameBytes = m_param.bytesPerBuffer;

  for (;;) {
    // The window goes in a frame at a time, so that what an abort leaves
    // unplayed stays in it for the caller.
    const uint32_t queued = m_in->GetSize();
    if (queued < frameBytes) {
      Buffer part(window.data, std::min(window.len, frameBytes - queued));
      const uint32_t taken = m_in->Write(part);
      window.Decrease(taken);
      if (queued + taken < frameBytes)
        return true; // the start of a frame waits for the next window
    }
    uint8_t* chunk = m_in->GetData();
    m_level.Update(chunk, frameBytes);
    std::shared_ptr<IJitterBufferPacket> packet = m_echo->AllocatePacket();
    auto& payload = dynamic_cast<util::IPipeBuffer&>(*packet);

    if (m_midPath) {
      Buffer in(chunk, frameBytes);
      Buffer mid(m_frame.data(), kMidFrameBytes);
      m_fromCaller->Process(in, mid);
      Buffer keep(m_frame.data(), kMidFrameBytes);
      payload.Write(keep);
      Buffer midIn(m_frame.data(), kMidFrameBytes);
      Buffer out(m_deviceWrite.data(), kDeviceFrameBytes);
      m_up->Process(midIn, out);
    } else {
      Buffer in(chunk, frameBytes);
      Buffer out(m_deviceWrite.data(), kDeviceFrameBytes);
      m_fromCaller->Process(in, out);
      Buffer keep(chunk, frameBytes);
      payload.Write(keep);
    }

    // Blocks until a device buffer is free; an abort returns early and the
    // chunk still goes to the echo reference.
    Buffer device(m_deviceWrite.data(), kDeviceFrameBytes);
    if (!m_stream->Write(device))
      return false;

    packet->SetSequence(++m_sequence);
    m_timestamp += m_echo->GetFrameSamples();
    packet->SetTimestamp(m_timestamp);
    m_echo->Write(packet);

    Buffer drop(nullptr, frameBytes);
    m_in->Read(drop);
    // An abort ends the whole write, not just its frame: whoever aborted is
    // waiting for the writer, and the next frame would block again.
    if (device.len > 0)
      return true;
  }
}

} // namespace pelta::io::impl
