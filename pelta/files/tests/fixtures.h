// Small fixtures for the file tests: a scratch folder, files from bytes,
// hand-made WAV files, tones and their measurement, MP3 made with libavcodec.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace filetest {

using Bytes = std::vector<uint8_t>;

// A fresh folder removed with everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return m_path + "/" + name; }
  // Names of the files in the folder, sorted.
  std::vector<std::string> List() const;

private:
  std::string m_path;
};

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);

void PutLe16(Bytes& b, uint16_t v);
void PutLe32(Bytes& b, uint32_t v);
void PutBe32(Bytes& b, uint32_t v);
uint16_t Le16(const Bytes& b, size_t at);
uint32_t Le32(const Bytes& b, size_t at);

// The fmt chunk's body: 16 bytes, or 18 with the extra size (and extras).
Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, bool withExtraSize,
              const Bytes& extra = {});
// A RIFF WAVE file of a fmt chunk and a data chunk.
Bytes WavFile(const Bytes& fmtBody, const Bytes& data);

// A sine of `freq` Hz, 16-bit interleaved with the same sample on each channel.
std::vector<int16_t> Sine(double freq, uint32_t rate, uint32_t frames, double amplitude, unsigned channels = 1);
Bytes AsBytes(const std::vector<int16_t>& samples);
std::vector<int16_t> AsSamples(const Bytes& bytes);
// Root mean square of a mono signal's samples from `from` on.
double Rms(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX);
// The strongest frequency between lo and hi Hz (1 Hz steps, Goertzel).
double DominantFrequency(const std::vector<int16_t>& mono, uint32_t rate, double lo, double hi);

// A raw MP3 stream (no tags) of a sine, made with libavcodec's LAME encoder.
// `frames` (when given) receives the number of MP3 frames made.
Bytes EncodeMp3(double freq, uint32_t rate, unsigned channels, double seconds, int bitRate = 64000,
                size_t* frames = nullptr);

} // namespace filetest
