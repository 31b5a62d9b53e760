// Linear PCM conversion: 8-bit unsigned and 16-bit signed samples, mono and
// stereo (stereo folds to mono as the average of the two sides, so loud
// material does not clip), and sample-rate changes through speexdsp.
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>

#include "drivers.h"

namespace acm::detail {

namespace {

// Converts linear PCM in chunks of up to 1024 frames. Load turns each source frame into 16-bit
// samples already in the destination's channel count. A speexdsp resampler, created only when the
// rates differ, changes the rate on those samples. Store then writes them in the destination's
// width. The resampler runs on the destination's channels, so channel mapping always comes before
// resampling.
constexpr uint32_t kChunkFrames = 1024;
constexpr uint32_t kMaxRate = 768000;

bool IsPlainPcm(const WaveFormat& f) {
  // Block align must equal the sample bytes times the channels, for example 4 for 16-bit stereo;
  // any other layout is refused.
  return f.formatTag == kTagPcm && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
         f.channels >= 1 && f.channels <= 8 && f.samplesPerSec > 0 && f.samplesPerSec <= kMaxRate &&
         f.blockAlign == f.bitsPerSample / 8 * f.channels;
}

class PcmConverter final : public Converter {
public:
  PcmConverter(const WaveFormat& src, const WaveFormat& dst) : m_src(src), m_dst(dst) {}
  ~PcmConverter() override {
    if (m_resampler)
      speex_resampler_destroy(m_resampler);
  }

  bool Init() {
    // Holds one chunk of Load's output, which has the destination's channels.
    m_in.resize(size_t(kChunkFrames) * m_dst.channels);
    if (m_src.samplesPerSec == m_dst.samplesPerSec)
      return true;
    int err = 0;
    m_resampler = speex_resampler_init(m_dst.channels, m_src.samplesPerSec, m_dst.samplesPerSec,
                                       SPEEX_RESAMPLER_QUALITY_DEFAULT, &err);
    if (!m_resampler)
      return false;
    // Without the filter's leading zeros the output starts with the input.
    speex_resampler_skip_zeros(m_resampler);
    return true;
  }

  int Size(uint32_t sourceBytes, uint32_t& destinationBytes) override {
    const uint64_t frames = sourceBytes / m_src.blockAlign;
    uint64_t out = frames;
    if (m_resampler && frames > 0)
      out = (frames * m_dst.samplesPerSec + m_src.samplesPerSec - 1) / m_src.samplesPerSec + 2;
    destinationBytes = uint32_t(std::min<uint64_t>(out * m_dst.blockAlign, UINT32_MAX / 2));
    return kOk;
  }

  int Convert(const uint8_t* src, uint32_t srcLen, uint32_t& used, uint8_t* dst, uint32_t dstLen,
              uint32_t& produced) override {
    used = 0;
    produced = 0;
    // A trailing partial frame of src is never used.
    uint32_t srcFrames = srcLen / m_src.blockAlign;
    uint32_t room = dstLen / m_dst.blockAlign;
    while (srcFrames > 0 && room > 0) {
      const uint32_t n = std::min(srcFrames, kChunkFrames);
      Load(src, n);
      uint32_t consumed = n;
      uint32_t made = 0;
      if (m_resampler) {
        // Room for every frame dst can still take, so the resampler stops only when dst is full.
        m_out.resize(size_t(room) * m_dst.channels);
        spx_uint32_t inLen = n;
        spx_uint32_t outLen = room;
        speex_resampler_process_interleaved_int(m_resampler, m_in.data(), &inLen, m_out.data(), &outLen);
        // The resampler rewrites inLen and outLen with the frames it actually read and wrote.
        consumed = inLen;
        made = outLen;
        Store(m_out.data(), made, dst);
      } else {
        // Without a rate change, each frame in gives one frame out, limited by the room left.
        consumed = made = std::min(n, room);
        Store(m_in.data(), made, dst);
      }
      src += consumed * m_src.blockAlign;
      dst += made * m_dst.blockAlign;
      used += consumed * m_src.blockAlign;
      produced += made * m_dst.blockAlign;
      srcFrames -= consumed;
      room -= made;
      // Fewer frames taken than loaded means dst ran out of room; the rest of src stays unused for
      // the caller to offer again.
      if (consumed == 0 || consumed < n)
        break; // the output is full
    }
    return kOk;
  }

private:
  int16_t Sample(const uint8_t* p) const {
    if (m_src.bitsPerSample == 8)
      return int16_t((int(p[0]) - 128) * 256);
    return int16_t(uint16_t(p[0]) | uint16_t(p[1]) << 8);
  }

  // n source frames into m_in as 16-bit samples with the destination's channels.
  void Load(const uint8_t* src, uint32_t n) {
    const uint32_t step = m_src.bitsPerSample / 8;
    int16_t* out = m_in.data();
    for (uint32_t f = 0; f < n; ++f, src += m_src.blockAlign) {
      // Channel counts differ only between 1 and 2, since Open refuses the rest. Stereo to mono
      // averages in 32 bits, so -32768 and -32768 give -32768, and 1000 and -3000 give -1000.
      if (m_src.channels == m_dst.channels) {
        for (uint32_t c = 0; c < m_src.channels; ++c)
          *out++ = Sample(src + c * step);
      } else if (m_src.channels == 1) { // 1 -> 2
        const int16_t s = Sample(src);
        *out++ = s;
        *out++ = s;
      } else { // 2 -> 1
        *out++ = int16_t((int32_t(Sample(src)) + Sample(src + step)) / 2);
      }
    }
  }

  void Store(const int16_t* samples, uint32_t frames, uint8_t* dst) const {
    const uint32_t count = frames * m_dst.channels;
    if (m_dst.bitsPerSample == 16) {
      for (uint32_t i = 0; i < count; ++i) {
        dst[2 * i] = uint8_t(uint16_t(samples[i]) & 0xFF);
        // Written little-endian, low byte first.
        dst[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
      }
    } else {
      // 8-bit output keeps the high byte, shifted to unsigned: 32767 gives 255, -32768 gives 0 and
      // 256 gives 129.
      for (uint32_t i = 0; i < count; ++i)
        dst[i] = uint8_t((samples[i] >> 8) + 128);
    }
  }

  WaveFormat m_src;
  WaveFormat m_dst;
  SpeexResamplerState* m_resampler = nullptr;
  std::vector<int16_t> m_in;
  std::vector<int16_t> m_out;
};

class PcmDriver final : public Driver {
public:
  std::unique_ptr<Converter> Open(const WaveFormat& src, const WaveFormat& dst) override {
    if (!IsPlainPcm(src) || !IsPlainPcm(dst))
      return nullptr;
    // Channel counts may differ only when both are 1 or 2.
    if (src.channels != dst.channels && !(src.channels <= 2 && dst.channels <= 2))
      return nullptr;
    auto converter = std::make_unique<PcmConverter>(src, dst);
    if (!converter->Init())
      return nullptr;
    return converter;
  }

  bool SuggestPcm(const WaveFormat& format, WaveFormat& pcm) const override {
    if (!IsPlainPcm(format))
      return false;
    pcm = WaveFormat::Pcm(format.samplesPerSec, format.bitsPerSample, format.channels);
    return true;
  }
};

} // namespace

std::shared_ptr<Driver> MakePcmDriver() { return std::make_shared<PcmDriver>(); }

} // namespace acm::detail
