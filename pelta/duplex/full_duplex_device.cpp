// The full-duplex device: opens, closes and addresses its two halves.
#include "full_duplex_device.h"

namespace pelta::io {

IFullDuplexDevice::~IFullDuplexDevice() = default;

std::shared_ptr<IFullDuplexDevice> IFullDuplexDevice::New() {
  return std::make_shared<impl::FullDuplexDevice>();
}

namespace impl {

FullDuplexDevice::~FullDuplexDevice() { Close(); }

bool FullDuplexDevice::Open(std::string_view captureDevice, std::string_view renderDevice,
                            const Format& format) {
  Close();
  if (!OpenSource(captureDevice, format) || !OpenRender(renderDevice, format)) {
    Close();
    return false;
  }
  SetEchoBuffer(EchoBuffer());
  return true;
}

void FullDuplexDevice::Close() {
  CloseSource();
  CloseRender();
}

bool FullDuplexDevice::IsOpen() const { return SourceIsOpen() && RenderIsOpen(); }

BufferParam FullDuplexDevice::GetBufferParam(bool capture) const {
  return capture ? SourceParam() : RenderParam();
}

void FullDuplexDevice::Abort(bool capture) {
  if (capture)
    AbortSource();
  else
    AbortRender();
}

unsigned FullDuplexDevice::GetSignalLevel(bool capture) {
  return capture ? SourceLevel() : RenderLevel();
}

// The flags survive Close: the call bar sets them once per connected call.
void FullDuplexDevice::SetTuneFlags(unsigned flags) { m_flags = flags; }

unsigned FullDuplexDevice::GetTuneFlags() const { return m_flags.load(); }

} // namespace impl
} // namespace pelta::io
