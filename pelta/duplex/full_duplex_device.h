// The full-duplex device: a capture half (SyncedSource) and a playback half
// (SyncedRender) that share only the echo-reference jitter buffer and the
// voice-engine flags. Each half's Read or Write runs on its own thread without
// a lock; the half's mutex guards its device handle against the cross-thread
// calls (Abort, IsOpen, formats, positions) and Open/Close.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "pelta/dsp/melisma.h"
#include "pelta/dsp/resampler.h"
#include "pelta/io/device.h"
#include "pelta/io/full_duplex_device.h"
#include "pelta/io/jitter_buffer.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "pelta/util/pipe_buffer.h"
#include "tools/signal_level.h"

namespace pelta::io::impl {

// The device side, fixed: 48 kHz 16-bit mono in 20 ms buffers.
inline constexpr uint32_t kDeviceRate = 48000;
inline constexpr uint32_t kDeviceFrameBytes = 1920;
inline constexpr uint32_t kCaptureBuffers = 20;
inline constexpr uint32_t kRenderBuffers = 8;
// Below this rate the call's audio goes through 16 kHz on its way.
inline constexpr uint32_t kMidRate = 16000;
inline constexpr uint32_t kMidFrameBytes = 640;
inline constexpr uint32_t kFrameMs = 20;
inline constexpr uint32_t kResamplerQuality = 3;

class SyncedRender : public IRender {
public:
  ~SyncedRender() override;
  const Format GetFormat() const override;
  bool Write(Buffer& window) override;
  uint32_t GetPosition() const override;

protected:
  bool OpenRender(std::string_view device, const Format& format);
  void CloseRender();
  bool RenderIsOpen() const;
  BufferParam RenderParam() const;
  void AbortRender();
  unsigned RenderLevel() { return m_level.Get(); }
  std::shared_ptr<IJitterBuffer> EchoBuffer() const { return m_echo; }

private:
  mutable std::mutex m_lock;
  std::shared_ptr<IDevice> m_device;
  IRender* m_stream = nullptr; // the device's playback side
  Format m_format;
  BufferParam m_param;
  bool m_midPath = false;
  std::shared_ptr<dsp::IResampler> m_up;         // 16 kHz -> 48 kHz (mid path)
  std::shared_ptr<dsp::IResampler> m_fromCaller; // caller -> 48 kHz, or -> 16 kHz
  std::vector<uint8_t> m_frame;                  // one 16 kHz frame
  std::vector<uint8_t> m_deviceWrite;
  std::shared_ptr<util::IPipeBuffer> m_in;
  std::shared_ptr<IJitterBuffer> m_echo;
  uint32_t m_timestamp = 0;
  uint16_t m_sequence = 0;
  tools::SignalLevel m_level;
};

class SyncedSource : public ISource {
public:
  ~SyncedSource() override;
  const Format GetFormat() const override;
  bool Read(Buffer& window) override;
  uint32_t GetPosition() const override;
  bool SetPosition(uint32_t bytes) override;
  uint32_t GetLength() const override;

  // The voice engine's flags as last applied (0 before the first frame).
  unsigned EngineFlags() const;

protected:
  bool OpenSource(std::string_view device, const Format& format);
  void CloseSource();
  bool SourceIsOpen() const;
  BufferParam SourceParam() const;
  void AbortSource();
  unsigned SourceLevel() { return m_level.Get(); }
  void SetEchoBuffer(std::weak_ptr<IJitterBuffer> echo) { m_echo = std::move(echo); }

  // Written by any thread, read by the capture thread at each frame.
  std::atomic<unsigned> m_flags{0};

private:
  // `aborted`: the device read was cut short by an abort.
  bool ProduceFrame(bool& aborted);
  void CleanFrame(uint8_t* frame, uint32_t bytes);

  mutable std::mutex m_lock;
  std::shared_ptr<IDevice> m_device;
  ISource* m_stream = nullptr; // the device's capture side
  Format m_format;
  BufferParam m_param;
  bool m_midPath = false;
  std::shared_ptr<dsp::IResampler> m_down;     // 48 kHz -> 16 kHz (mid path)
  std::shared_ptr<dsp::IResampler> m_toCaller; // 48 kHz or 16 kHz -> caller
  std::vector<uint8_t> m_frame;                // one 16 kHz frame
  std::vector<uint8_t> m_deviceRead;
  std::shared_ptr<util::IPipeBuffer> m_out;
  std::shared_ptr<dsp::IMelisma> m_engine;
  std::atomic<unsigned> m_engineFlags{0};
  std::weak_ptr<IJitterBuffer> m_echo;
  tools::SignalLevel m_level;
};

class FullDuplexDevice : public IFullDuplexDevice, public SyncedRender, public SyncedSource {
public:
  ~FullDuplexDevice() override;

  bool Open(std::string_view captureDevice, std::string_view renderDevice,
            const Format& format) override;
  void Close() override;
  bool IsOpen() const override;
  BufferParam GetBufferParam(bool capture) const override;
  void Abort(bool capture) override;
  unsigned GetSignalLevel(bool capture) override;
  void SetTuneFlags(unsigned flags) override;
  unsigned GetTuneFlags() const override;
};

} // namespace pelta::io::impl
