// Tone generation: each sample sums two table lookups whose phase is the
// byte position scaled by the frequency, then scales by the amplitude.
#include "dtmf_encoder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace pelta::dsp {

IDTMFEncoder::~IDTMFEncoder() = default;

// Rates below kMinSampleRate get no encoder at all, so New returns null for them.
std::shared_ptr<IDTMFEncoder> IDTMFEncoder::New(uint32_t sampleRate) {
  // Below 20 Hz the sine table would have no entries to index.
  if (sampleRate < impl::kMinSampleRate)
    return nullptr;
  return std::make_shared<impl::DTMFEncoder>(sampleRate);
}

namespace impl {

namespace {
// When a digit is lowered, this amount is subtracted from both of the key's frequencies.
constexpr uint32_t kLoweredBy = 60; // Hz

struct KeyTones {
  char key;
  uint32_t low;
  uint32_t high;
};

constexpr KeyTones kKeys[] = {
    {'0', 941, 1336}, {'1', 697, 1209}, {'2', 697, 1336}, {'3', 697, 1477},
    {'4', 770, 1209}, {'5', 770, 1336}, {'6', 770, 1477}, {'7', 852, 1209},
    {'8', 852, 1336}, {'9', 852, 1477}, {'A', 697, 1633}, {'B', 770, 1633},
    {'C', 852, 1633}, {'D', 941, 1633}, {'*', 941, 1209}, {'#', 941, 1477},
};

// Byte counts are summed in 64 bits and clamped to the largest uint32_t for the 32-bit position
// interface.
uint32_t Saturate(uint64_t value) {
  return uint32_t(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}
} // namespace

// The length is 2 bytes per mono 16-bit sample. Worked: 100 ms at 8000 Hz gives 100 * 2 * 8000 /
// 1000 = 1600 bytes. The amplitude is narrowed to int16_t.
Tone::Tone(uint32_t freq1, uint32_t freq2, uint32_t sampleRate, uint32_t durationMs, int amplitude,
           std::shared_ptr<const SinTable> table)
    : m_freq1(freq1), m_freq2(freq2), m_amplitude(int16_t(amplitude)),
      m_length(uint64_t(durationMs) * 2 * sampleRate / 1000), m_table(std::move(table)) {}

uint32_t Tone::Fill(Buffer& window) {
  const uint64_t left = m_length - m_position;
  // The count is rounded down to an even number so only whole samples are written, which means a
  // 1-byte window yields 0.
  const uint32_t bytes = uint32_t(std::min<uint64_t>(window.len, left)) & ~1u;
  if (bytes == 0)
    return 0;
  if (window.data) {
    const SinTable& table = *m_table;
    const uint64_t size = table.size();
    for (uint32_t i = 0; i < bytes; i += 2) {
      int16_t sample = 0;
      if (m_amplitude != 0) {
        // The phase in 64 bits: position times frequency outgrows 32 bits
        // within seconds.
        const uint64_t p = m_position + i;
        // p is a byte position, and the table holds one period in rate / 20 entries. The index is
        // therefore (p / 2) * f * (rate / 20) / rate = p * f / 40. Worked at 8000 Hz with a 1000
        // Hz tone: byte 2 maps to entry 50 of 400, one eighth of a period per sample.
        const int32_t s1 = table[(p * m_freq1 / 40) % size];
        const int32_t s2 = table[(p * m_freq2 / 40) % size];
        // The two table values sum to at most ±65534, so dividing by 65535 gives each tone about
        // half the amplitude.
        const int64_t value = int64_t(m_amplitude) * (s1 + s2) / 65535;
        sample = int16_t(std::clamp<int64_t>(value, -32767, 32767));
      }
      std::memcpy(window.data + i, &sample, sizeof sample);
    }
  }
  // The position advances even for a null window, which makes a null read act as a skip.
  m_position += bytes;
  window.Decrease(bytes);
  return bytes;
}

DTMFEncoder::DTMFEncoder(uint32_t sampleRate)
    : m_format(sampleRate, 16, 1), m_table(SinTableMaker::Instance().Get(sampleRate)) {}

// Keys are matched after conversion to upper case. An unknown key returns false and queues
// nothing.
bool DTMFEncoder::AddDigit(char key, uint32_t durationMs, int amplitude, bool lowered) {
  const char upper = char(std::toupper(static_cast<unsigned char>(key)));
  for (const KeyTones& entry : kKeys) {
    if (entry.key != upper)
      continue;
    const uint32_t shift = lowered ? kLoweredBy : 0;
    return AddTone(entry.low - shift, entry.high - shift, durationMs, amplitude);
  }
  return false;
}

// Every tone shares the encoder's sine table. A pause is a tone with amplitude 0, which writes
// zeros.
bool DTMFEncoder::AddTone(uint32_t freq1, uint32_t freq2, uint32_t durationMs, int amplitude) {
  m_tones.push_back(
      std::make_shared<Tone>(freq1, freq2, m_format.sampleRate, durationMs, amplitude, m_table));
  return true;
}

void DTMFEncoder::Clear() {
  m_tones.clear();
  m_current = 0;
}

bool DTMFEncoder::Read(Buffer& window) {
  if (m_tones.empty())
    return true;
  // An odd byte left over waits for the next call; it does not end the tone.
  while (window.len >= 2 && m_current < m_tones.size()) {
    Tone& tone = *m_tones[m_current];
    if (!tone.Ended()) {
      tone.Fill(window);
      continue;
    }
    if (m_current + 1 >= m_tones.size())
      break;
    ++m_current;
    // The next tone is rewound to 0 so that a tone already played through after a seek starts from
    // its beginning.
    m_tones[m_current]->SetPosition(0);
  }
  return true;
}

uint32_t DTMFEncoder::GetPosition() const {
  uint64_t position = 0;
  // The result is the lengths of all tones before the current one plus the current tone's
  // position, which gives the total length once the last tone has ended.
  for (size_t i = 0; i < m_current && i < m_tones.size(); ++i)
    position += m_tones[i]->Length();
  if (m_current < m_tones.size())
    position += m_tones[m_current]->Position();
  return Saturate(position);
}

// This finds the tone whose span holds the offset and rounds the offset within it down to even.
// Worked with tones of 1600 and 800 bytes: 1601 lands on the second tone at 0. An offset at or
// past the total returns false and changes nothing. Offset 0 is handled first so that an empty
// queue still succeeds.
bool DTMFEncoder::SetPosition(uint32_t bytes) {
  if (bytes == 0) {
    m_current = 0;
    if (!m_tones.empty())
      m_tones.front()->SetPosition(0);
    return true;
  }
  uint64_t start = 0;
  for (size_t i = 0; i < m_tones.size(); ++i) {
    const uint64_t length = m_tones[i]->Length();
    if (bytes < start + length) {
      m_current = i;
      m_tones[i]->SetPosition((bytes - start) & ~uint64_t(1));
      return true;
    }
    start += length;
  }
  return false;
}

uint32_t DTMFEncoder::GetLength() const {
  uint64_t length = 0;
  for (const auto& tone : m_tones)
    length += tone->Length();
  return Saturate(length);
}

} // namespace impl
} // namespace pelta::dsp
