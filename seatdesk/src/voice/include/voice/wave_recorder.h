// VoiceThread::WaveRecorder: records a call's PCM into a WAVE render, one
// device buffer of each side at a time: interleaved as stereo (sent left,
// received right) when the render has two channels, else mixed into mono.
// Each side keeps at most a few buffers waiting for its partner; older
// ones give way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "voice/call_recorder.h"
#include "voice/voice_thread.h"

class VoiceThread::WaveRecorder : public CallRecorder {
public:
  enum E_Side { e_receive = 0, e_transmit = 1 };
  // A side's queue that already holds more than this drops its oldest.
  static constexpr size_t kMaxWaiting = 5;
  static constexpr int32_t kSampleLimit = 32767;

  ~WaveRecorder() override;

  // Stops, then records into `render` (16-bit PCM at the call's rate,
  // one or two channels). false for none or any other layout.
  bool Attach(std::shared_ptr<pelta::io::IRender> render);

  // On the job that produced the buffer; `side` e_transmit or e_receive.
  void Put(const uint8_t* pcm, uint32_t length, int side);

  std::string GetClassName() const override { return "WaveRecorder"; }
  const char* GetClass() const { return "WaveRecorder"; }

  // Each sample the sum of the two, limited to +-32767; `out` as long as
  // the longer input (the shorter counts as silence there).
  static void Mix(const uint8_t* a, uint32_t aBytes, const uint8_t* b, uint32_t bBytes, std::vector<uint8_t>& out);
  // Stereo samples: left from `left`, right from `right`.
  static void Interleave(const uint8_t* left, uint32_t leftBytes, const uint8_t* right, uint32_t rightBytes,
                         std::vector<uint8_t>& out);

private:
  void DropTarget() override;
  bool TakeWork(bool flush) override;
  void WriteWork() override;

  std::shared_ptr<pelta::io::IRender> m_render;
  Queue m_transmit;
  Queue m_receive;
  // The round the job took: the job's alone.
  std::shared_ptr<pelta::io::IRender> m_writeRender;
  BufferPtr m_writeTransmit;
  BufferPtr m_writeReceive;
  std::vector<uint8_t> m_out;
  bool m_writeFailed = false;
};
