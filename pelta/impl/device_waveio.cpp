// Capture and playback wave devices. Device buffers (headers) are made at Open
// and circulate between the wave layer and the done list; the layer's thread
// appends finished buffers under the device's lock and signals an auto-reset
// wake-up event, on which a blocked Read or Write waits. Abort counts its
// calls so that a Read or Write clears only the aborts it has seen.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "fixed_ring.h"
#include "pelta/io/device.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "runtime/sync_point.h"
#include "tools/internal_device_enum.h"
#include "tools/signal_level.h"
#include "trace_line.h"
#include "wave/wave_backend.h"

namespace pelta::io {

IDevice::~IDevice() = default;

namespace impl {

// One device buffer; the wave header's user word points back here.
class WaveHeader : public std::enable_shared_from_this<WaveHeader> {
public:
  WaveHeader(uint32_t bytes, bool eightBit) : m_bytes(bytes, eightBit ? 0x80 : 0x00) {
    hdr.data = m_bytes.data();
    hdr.bufferLength = bytes;
    hdr.user = this;
  }

  wave::WaveHdr hdr;
  uint32_t offset = 0; // bytes already taken by Read or filled by Write

private:
  std::vector<uint8_t> m_bytes;
};

// The device handle, every header, the done list and the wake-up event.
class WaveHeaders {
public:
  explicit WaveHeaders(bool capture) : capture(capture) {}

  static void Callback(wave::Message message, void* instance, wave::WaveHdr* hdr) {
    auto* self = static_cast<WaveHeaders*>(instance);
    switch (message) {
    case wave::Message::Open:
      PTRACE(4, "device_waveio", (self->capture ? "WIM_OPEN" : "WOM_OPEN"));
      break;
    case wave::Message::Close:
      PTRACE(4, "device_waveio", (self->capture ? "WIM_CLOSE" : "WOM_CLOSE"));
      break;
    case wave::Message::Data:
      if (hdr && hdr->user) {
        {
          std::lock_guard<std::mutex> lock(self->cs);
          self->done.PushBack(static_cast<WaveHeader*>(hdr->user)->shared_from_this());
        }
        self->wake.Signal();
      }
      break;
    }
  }

  std::shared_ptr<WaveHeader> TakeFront() {
    std::lock_guard<std::mutex> lock(cs);
    return done.PopFront();
  }

  void PutFront(std::shared_ptr<WaveHeader> h) {
    std::lock_guard<std::mutex> lock(cs);
    done.PushFront(std::move(h));
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(cs);
    done.Clear();
    all.clear();
  }

  const bool capture;
  std::unique_ptr<wave::Device> device;
  std::vector<std::shared_ptr<WaveHeader>> all;
  pelta::impl::FixedRing<std::shared_ptr<WaveHeader>> done;
  std::mutex cs;
  rt::SyncPoint wake;
};

// What both directions share: the device calls (open, close, abort, the
// level), and the header supply.
class WaveIOBase : public IDevice {
public:
  explicit WaveIOBase(bool capture) : m_headers(capture) {}
  ~WaveIOBase() override = default;

  bool Open(std::string_view device, const Format& format, const BufferParam& param) override {
    return DoOpen(device, format, param);
  }
  void Close() override { DoClose(); }
  bool IsOpen() const override { return DoIsOpen(); }
  BufferParam GetBufferParam() const override { return m_param; }
  void Abort() override { DoAbort(); }
  unsigned GetSignalLevel() override { return m_meter.Get(); }

protected:
  bool DoOpen(std::string_view name, const Format& format, const BufferParam& param);
  void DoClose();
  bool DoIsOpen() const { return m_headers.device != nullptr; }

  void DoAbort() {
    m_aborts.fetch_add(1);
    m_headers.wake.Signal();
  }
  // The aborts pending now (0 when none).
  unsigned PendingAborts() const { return m_aborts.load(); }
  void ConsumeAborts(unsigned seen) {
    if (seen)
      m_aborts.fetch_sub(seen);
  }

  // The first done header, waiting once on the wake-up event when there is
  // none; null when the wait ended without one (an abort, or a spurious wake).
  std::shared_ptr<WaveHeader> NextHeader() {
    if (auto h = m_headers.TakeFront())
      return h;
    m_headers.wake.Wait();
    return m_headers.TakeFront();
  }

  uint32_t DoGetPosition() const {
    if (!m_headers.device) {
      PELTA_ERR("failed to get position, dev not opened");
      return 0;
    }
    uint64_t bytes = 0;
    if (int err = m_headers.device->GetPosition(bytes)) {
      PELTA_ERR("failed to get position, err=" << err);
      return 0;
    }
    return uint32_t(bytes);
  }

  WaveHeaders m_headers;
  BufferParam m_param;
  Format m_format;
  std::atomic<unsigned> m_aborts{0};
  bool m_started = false;
  tools::SignalLevel m_meter;
};

bool WaveIOBase::DoOpen(std::string_view name, const Format& format, const BufferParam& param) {
  DoClose();
  const bool capture = m_headers.capture;
  const tools::InternalDeviceEnum table(capture);
  const int index = table.Find(name);
  if (index < 0) {
    PELTA_ERR("dev name '" << name << "' not exist");
    DoClose();
    return false;
  }
  // A device with no buffers, or buffers smaller than one sample frame,
  // would block its reader or writer for ever.
  if (param.bufferCount == 0 || param.bytesPerBuffer == 0 ||
      param.bytesPerBuffer < format.GetSampleSize()) {
    PELTA_ERR("invalid buffer param " << param.bytesPerBuffer << "x" << param.bufferCount);
    DoClose();
    return false;
  }
  WaveFormatEx wfx;
  format.ConvertTo(wfx);
  const wave::PcmFormat pcm{wfx.samplesPerSec, wfx.bitsPerSample, wfx.channels};
  // Widths the layer cannot carry are refused there (bad format), so nothing
  // downstream divides by a zero frame size.
  const bool fits = format.IsValid() && wfx.channels == format.channels &&
                    wfx.bitsPerSample == format.bitsPerSample;
  int err = fits ? wave::CurrentBackend()->Open(
                       capture ? wave::Direction::Capture : wave::Direction::Playback,
                       unsigned(index), pcm, &WaveHeaders::Callback, &m_headers, m_headers.device)
                 : int(wave::kBadFormat);
  if (err) {
    if (capture)
      PELTA_ERR("waveInOpen err = " << err);
    else
      PELTA_ERR("waveOutOpen err=" << err);
    m_headers.device.reset();
    DoClose();
    return false;
  }

  const bool eightBit = format.bitsPerSample == 8;
  m_headers.all.reserve(param.bufferCount);
  m_headers.done.Reset(param.bufferCount);
  for (uint32_t i = 0; i < param.bufferCount; ++i) {
    auto h = std::make_shared<WaveHeader>(param.bytesPerBuffer, eightBit);
    m_headers.all.push_back(h);
    if (capture) {
      if ((err = m_headers.device->Prepare(&h->hdr))) {
        PELTA_ERR("waveInPrepareHeader err = " << err);
        DoClose();
        return false;
      }
      if ((err = m_headers.device->AddBuffer(&h->hdr))) {
        PELTA_ERR("waveInAddBuffer err=" << err);
        DoClose();
        return false;
      }
    } else {
      {
        std::lock_guard<std::mutex> lock(m_headers.cs);
        m_headers.done.PushBack(h);
      }
      if ((err = m_headers.device->Prepare(&h->hdr))) {
        PELTA_ERR("waveOutPrepareHeader err=" << err);
        DoClose();
        return false;
      }
    }
  }
  m_param = param;
  m_format = format;
  m_aborts = 0;
  m_started = false;
  m_meter.Clear();
  m_meter.SetBits(format.bitsPerSample);
  return true;
}

void WaveIOBase::DoClose() {
  if (auto& dev = m_headers.device) {
    // The same steps either way; only the names in the trace lines differ.
    struct StepNames {
      const char* stop;
      const char* reset;
      const char* unprepare;
      const char* close;
    };
    static constexpr StepNames kCapture{"waveInStop", "waveInReset", "waveInUnprepareHeader", "waveInClose"};
    static constexpr StepNames kPlayback{"waveOutPause", "waveOutReset", "waveOutUnprepareHeader", "waveOutClose"};
    const StepNames& step = m_headers.capture ? kCapture : kPlayback;
    int err;
    if ((err = dev->Stop()))
      PELTA_ERR(step.stop << " err=" << err);
    if ((err = dev->Reset()))
      PELTA_ERR(step.reset << " err=" << err);
    for (auto& h : m_headers.all)
      if ((err = dev->Unprepare(&h->hdr)))
        PELTA_WARN(step.unprepare << ",err=" << err);
    if ((err = dev->Close()))
      PELTA_ERR(step.close << " err=" << err);
    // Whatever the layer said, the handle goes: destroying it stops the
    // device without handing anything back.
    dev.reset();
  }
  m_headers.Reset();
  m_started = false;
  m_aborts = 0;
  m_param = BufferParam();
  m_format = Format::afnull;
  m_meter.Clear();
}

class WaveIOSource : public WaveIOBase, public ISource {
public:
  WaveIOSource() : WaveIOBase(true) {}
  ~WaveIOSource() override { DoClose(); }

  const Format GetFormat() const override { return m_format; }
  uint32_t GetPosition() const override { return DoGetPosition(); }
  bool SetPosition(uint32_t) override { return false; }
  uint32_t GetLength() const override { return 0; }

  bool Read(Buffer& window) override {
    if (!m_headers.device) {
      PELTA_ERR("failed to read , dev not opened");
      return false;
    }
    if (!m_started) {
      if (int err = m_headers.device->Start()) {
        PELTA_ERR("waveInStart err=" << err);
        return false;
      }
      m_started = true;
    }
    const uint8_t* first = window.data;
    const uint32_t wanted = window.len;
    unsigned seen = 0;
    while (window.len > 0 && (seen = PendingAborts()) == 0) {
      std::shared_ptr<WaveHeader> h = NextHeader();
      if (!h)
        continue;
      const uint32_t recorded = std::min(h->hdr.bytesRecorded, h->hdr.bufferLength);
      const uint32_t n = std::min(window.len, recorded - std::min(h->offset, recorded));
      if (window.data)
        std::memcpy(window.data, h->hdr.data + h->offset, n);
      window.Decrease(n);
      h->offset += n;
      if (h->offset >= recorded) {
        h->offset = 0;
        h->hdr.bytesRecorded = 0;
        if (int err = m_headers.device->AddBuffer(&h->hdr)) {
          PELTA_ERR("waveInAddBuffer err=" << err);
          return false;
        }
      } else {
        m_headers.PutFront(std::move(h));
      }
    }
    ConsumeAborts(seen);
    m_meter.Update(first, wanted - window.len);
    return true;
  }
};

class WaveIORender : public WaveIOBase, public IRender {
public:
  WaveIORender() : WaveIOBase(false) {}
  ~WaveIORender() override { DoClose(); }

  const Format GetFormat() const override { return m_format; }
  uint32_t GetPosition() const override { return DoGetPosition(); }

  bool Write(Buffer& window) override {
    if (!m_headers.device) {
      PELTA_ERR("failed to write, dev not open");
      return false;
    }
    const uint8_t* first = window.data;
    const uint32_t offered = window.len;
    // A null window is silence, which for unsigned 8-bit samples is 0x80.
    const int silence = m_format.bitsPerSample == 8 ? 0x80 : 0x00;
    unsigned seen = PendingAborts();
    while (seen == 0 && window.len > 0) {
      std::shared_ptr<WaveHeader> h = NextHeader();
      if (h) {
        const uint32_t n = std::min(window.len, h->hdr.bufferLength - h->offset);
        if (window.data)
          std::memcpy(h->hdr.data + h->offset, window.data, n);
        else
          std::memset(h->hdr.data + h->offset, silence, n);
        window.Decrease(n);
        h->offset += n;
        if (h->offset >= h->hdr.bufferLength) {
          h->offset = 0;
          h->hdr.bytesRecorded = 0;
          if (int err = m_headers.device->AddBuffer(&h->hdr)) {
            PELTA_ERR("waveOutWrite err=" << err);
            return false;
          }
        } else {
          m_headers.PutFront(std::move(h));
        }
      }
      seen = PendingAborts();
    }
    ConsumeAborts(seen);
    m_meter.Update(first, offered - window.len);
    return true;
  }
};

} // namespace impl

std::shared_ptr<IDevice> IDevice::New(bool capture) {
  if (capture)
    return std::make_shared<impl::WaveIOSource>();
  return std::make_shared<impl::WaveIORender>();
}

} // namespace pelta::io
