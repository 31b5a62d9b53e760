// DTMFEncoder: a queue of tones (key pairs, free pairs, pauses) read out as
// 16-bit mono PCM, and the Tone that fills a window from a sine table. One
// thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pelta/dsp/dtmf_encoder.h"
#include "pelta/io/source.h"
#include "sin_table_maker.h"

namespace pelta::dsp::impl {

// The lowest rate whose sine table has an entry (rate / 20).
inline constexpr uint32_t kMinSampleRate = 20;

class Tone {
public:
  Tone(uint32_t freq1, uint32_t freq2, uint32_t sampleRate, uint32_t durationMs, int amplitude,
       std::shared_ptr<const SinTable> table);

  // duration * 2 * sampleRate / 1000 bytes.
  uint64_t Length() const { return m_length; }
  uint64_t Position() const { return m_position; }
  void SetPosition(uint64_t bytes) { m_position = bytes; }
  // True when not one more whole sample is left.
  bool Ended() const { return m_length - m_position < 2; }
  // Produces the whole samples that fit (a null window is advanced without
  // writing) and decreases the window; the bytes produced.
  uint32_t Fill(Buffer& window);

private:
  uint32_t m_freq1;
  uint32_t m_freq2;
  int16_t m_amplitude;
  uint64_t m_length;
  uint64_t m_position = 0;
  std::shared_ptr<const SinTable> m_table;
};

class DTMFEncoder final : public IDTMFEncoder, public io::ISource {
public:
  explicit DTMFEncoder(uint32_t sampleRate);

  bool AddDigit(char key, uint32_t durationMs, int amplitude, bool lowered) override;
  bool AddTone(uint32_t freq1, uint32_t freq2, uint32_t durationMs, int amplitude) override;
  void Clear() override;

  const Format GetFormat() const override { return m_format; }
  bool Read(Buffer& window) override;
  uint32_t GetPosition() const override;
  bool SetPosition(uint32_t bytes) override;
  uint32_t GetLength() const override;

private:
  Format m_format;
  std::shared_ptr<const SinTable> m_table;
  std::vector<std::shared_ptr<Tone>> m_tones;
  size_t m_current = 0;
};

} // namespace pelta::dsp::impl
