// Capture half: 48 kHz device frames go down to the caller's rate (through
// 16 kHz for narrow-band callers) and through the voice engine, which cancels
// the echo against the playback half's reference frames.
#include "frame_format.h"
#include "full_duplex_device.h"
#include "trace_line.h"

namespace pelta::io::impl {

SyncedSource::~SyncedSource() = default;

bool SyncedSource::OpenSource(std::string_view device, const Format& format) {
  CloseSource();
  const uint32_t frameBytes = CallerFrameBytes(format);
  if (frameBytes == 0)
    return false;

  std::lock_guard lock(m_lock);
  auto dev = IDevice::New(true);
  if (!dev->Open(device, Format(kDeviceRate, 16, 1), BufferParam(kDeviceFrameBytes, kCaptureBuffers)))
    return false;
  m_stream = dynamic_cast<ISource*>(dev.get());
  if (!m_stream) {
    dev->Close();
    return false;
  }
  m_device = std::move(dev);
  m_format = format;
  m_param = BufferParam(frameBytes, kCaptureBuffers);
  m_out = util::IPipeBuffer::New();
  m_toCaller = dsp::IResampler::New(1, kResamplerQuality);
  m_deviceRead.assign(kDeviceFrameBytes, 0);
  m_midPath = format.sampleRate < kMidRate;
  if (m_midPath) {
    m_down = dsp::IResampler::New(1, kResamplerQuality);
    m_down->SetRate(kDeviceFrameBytes, kMidFrameBytes);
    m_toCaller->SetRate(kMidFrameBytes, frameBytes);
    m_frame.assign(kMidFrameBytes, 0);
  } else {
    m_toCaller->SetRate(kDeviceFrameBytes, frameBytes);
  }
  m_level.SetBits(16);
  m_level.Clear();
  return true;
}

void SyncedSource::CloseSource() {
  std::lock_guard lock(m_lock);
  if (m_device)
    m_device->Close();
  m_device.reset();
  m_stream = nullptr;
  m_down.reset();
  m_toCaller.reset();
  m_out.reset();
  m_engine.reset();
  m_engineFlags = 0;
  m_echo.reset();
  m_frame.clear();
  m_deviceRead.clear();
  m_format = Format::afnull;
  m_param = BufferParam();
  m_midPath = false;
  m_level.Clear();
}

bool SyncedSource::SourceIsOpen() const {
  std::lock_guard lock(m_lock);
  return m_device != nullptr;
}

BufferParam SyncedSource::SourceParam() const {
  std::lock_guard lock(m_lock);
  return m_param;
}

void SyncedSource::AbortSource() {
  std::lock_guard lock(m_lock);
  if (m_device)
    m_device->Abort();
}

unsigned SyncedSource::EngineFlags() const { return m_engineFlags.load(); }

const Format SyncedSource::GetFormat() const {
  std::lock_guard lock(m_lock);
  return m_format;
}

uint32_t SyncedSource::GetPosition() const {
  std::lock_guard lock(m_lock);
  return m_stream ? m_stream->GetPosition() : 0;
}

bool SyncedSource::SetPosition(uint32_t bytes) {
  std::lock_guard lock(m_lock);
  return m_stream ? m_stream->SetPosition(bytes) : false;
}

uint32_t SyncedSource::GetLength() const {
  std::lock_guard lock(m_lock);
  return m_stream ? m_stream->GetLength() : 0;
}

bool SyncedSource::Read(Buffer& window) {
  if (!m_stream)
    return false;
  while (window.len > 0) {
    bool aborted = false;
    if (m_out->GetSize() == 0 && !ProduceFrame(aborted))
      return false;
    m_out->Read(window);
    // An abort ends the whole read, not just its frame: whoever aborted is
    // waiting for the reader, and the next frame would block again.
    if (aborted)
      break;
  }
  return true;
}

// One 20 ms frame into the output queue. An aborted device read leaves part
// of the device array as it was; the frame is made from it all the same, so
// a read of one frame still returns with its window full.
bool SyncedSource::ProduceFrame(bool& aborted) {
  Buffer device(m_deviceRead.data(), kDeviceFrameBytes);
  if (!m_stream->Read(device))
    return false;
  aborted = device.len > 0;

  const uint32_t frameBytes = m_param.bytesPerBuffer;
  if (m_midPath) {
    Buffer in(m_deviceRead.data(), kDeviceFrameBytes);
    Buffer mid(m_frame.data(), kMidFrameBytes);
    m_down->Process(in, mid);
    CleanFrame(m_frame.data(), kMidFrameBytes);
    m_out->SetSize(frameBytes);
    Buffer midIn(m_frame.data(), kMidFrameBytes);
    Buffer out(m_out->GetData(), frameBytes);
    m_toCaller->Process(midIn, out);
  } else {
    m_out->SetSize(frameBytes);
    Buffer in(m_deviceRead.data(), kDeviceFrameBytes);
    Buffer out(m_out->GetData(), frameBytes);
    m_toCaller->Process(in, out);
    CleanFrame(m_out->GetData(), frameBytes);
  }
  m_level.Update(m_out->GetData(), frameBytes);
  return true;
}

// The voice-engine step on one frame, in place, against the oldest due
// reference frame of the playback half.
void SyncedSource::CleanFrame(uint8_t* frame, uint32_t bytes) {
  std::shared_ptr<IJitterBuffer> echo = m_echo.lock();
  if (!echo)
    return;
  if (!m_engine)
    m_engine = dsp::IMelisma::New(m_midPath ? kMidRate : m_format.sampleRate);
  const unsigned flags = m_flags.load();
  if (flags != m_engine->GetFlags()) {
    m_engine->SetFlags(flags);
    m_engineFlags = flags;
  }

  std::shared_ptr<IJitterBufferPacket> packet = echo->Read();
  const uint8_t* farEnd = nullptr;
  if (packet) {
    auto& payload = dynamic_cast<util::IPipeBuffer&>(*packet);
    // The playback half always stores whole frames; anything shorter would
    // be read past its end, so it counts as missing.
    if (payload.GetSize() >= bytes)
      farEnd = payload.GetData();
  }
  if (!farEnd) {
    PELTA_INFO(4, "echo buffer got failed");
    m_engine->ResetEcho();
  }
  Buffer mic(frame, bytes);
  m_engine->Process(mic, farEnd);
}

} // namespace pelta::io::impl
