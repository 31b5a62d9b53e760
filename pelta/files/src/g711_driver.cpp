// G.711 A-law and u-law wave formats to and from 16-bit PCM of the same rate
// and channels, through the library's own G.711 codec objects.
#include <algorithm>
#include <mutex>

#include "acm_formats.h"
#include "pelta/codec/speech.h"

namespace pelta::codec::impl {

namespace {

// G.711 uses one byte per sample per channel, so block align must equal the channel count.
bool IsG711(const acm::WaveFormat& f) {
  return (f.formatTag == acm::kTagALaw || f.formatTag == acm::kTagMuLaw) && f.bitsPerSample == 8 &&
         f.channels > 0 && f.blockAlign == f.channels && f.samplesPerSec > 0;
}

// The PCM side must be 16-bit with the G.711 side's rate and channels, two bytes per channel per
// block.
bool IsPcm16Like(const acm::WaveFormat& pcm, const acm::WaveFormat& g711) {
  return pcm.formatTag == acm::kTagPcm && pcm.bitsPerSample == 16 && pcm.channels == g711.channels &&
         pcm.samplesPerSec == g711.samplesPerSec && pcm.blockAlign == 2 * pcm.channels;
}

class G711Converter final : public acm::Converter {
public:
  G711Converter(std::shared_ptr<ISpeech> codec, bool encode) : m_codec(std::move(codec)), m_encode(encode) {}

  int Size(uint32_t sourceBytes, uint32_t& destinationBytes) override {
    // Encoding halves the bytes and decoding doubles them; e.g. 160 gives 80 or 320. Doubling is
    // done in 64 bits and capped at UINT32_MAX / 2.
    destinationBytes = m_encode ? sourceBytes / 2 : uint32_t(std::min<uint64_t>(uint64_t(sourceBytes) * 2, UINT32_MAX / 2));
    return acm::kOk;
  }

  int Convert(const uint8_t* src, uint32_t srcLen, uint32_t& used, uint8_t* dst, uint32_t dstLen,
              uint32_t& produced) override {
    Buffer in(const_cast<uint8_t*>(src), srcLen);
    Buffer out(dst, dstLen);
    m_codec->Process(in, out);
    // The codec shrinks in.len and out.len by what it took and wrote, so used and produced are the
    // differences from the starting lengths.
    used = srcLen - in.len;
    produced = dstLen - out.len;
    return acm::kOk;
  }

private:
  std::shared_ptr<ISpeech> m_codec;
  bool m_encode;
};

class G711Driver final : public acm::Driver {
public:
  // The G.711 side sets the direction: a G.711 source decodes and a G.711 destination encodes. Any
  // other pair gets null.
  std::unique_ptr<acm::Converter> Open(const acm::WaveFormat& src, const acm::WaveFormat& dst) override {
    if (IsG711(src) && IsPcm16Like(dst, src))
      return Make(src.formatTag, false);
    if (IsG711(dst) && IsPcm16Like(src, dst))
      return Make(dst.formatTag, true);
    return nullptr;
  }

  bool SuggestPcm(const acm::WaveFormat& format, acm::WaveFormat& pcm) const override {
    if (!IsG711(format))
      return false;
    // Suggests 16-bit PCM at the same rate and channels, the one PCM form Open pairs with G.711.
    pcm = acm::WaveFormat::Pcm(format.samplesPerSec, 16, format.channels);
    return true;
  }

private:
  static std::unique_ptr<acm::Converter> Make(uint16_t tag, bool encode) {
    auto codec = ISpeech::New(tag == acm::kTagALaw ? e_g711a : e_g711u, encode);
    if (!codec)
      return nullptr;
    return std::make_unique<G711Converter>(std::move(codec), encode);
  }
};

} // namespace

void AddLibraryDrivers() {
  static std::once_flag once;
  // call_once registers the driver a single time even though each ACM constructor calls this, and
  // concurrent first calls wait for it.
  std::call_once(once, [] { acm::AddDriver(std::make_shared<G711Driver>()); });
}

acm::WaveFormat ToAcm(const WaveFormat& f) {
  acm::WaveFormat a;
  a.formatTag = f.formatTag;
  a.channels = f.channels;
  a.samplesPerSec = f.samplesPerSec;
  a.avgBytesPerSec = f.avgBytesPerSec;
  a.blockAlign = f.blockAlign;
  a.bitsPerSample = f.bitsPerSample;
  a.extra = f.extra;
  return a;
}

WaveFormat FromAcm(const acm::WaveFormat& a) {
  WaveFormat f;
  f.formatTag = a.formatTag;
  f.channels = a.channels;
  f.samplesPerSec = a.samplesPerSec;
  f.avgBytesPerSec = a.avgBytesPerSec;
  f.blockAlign = a.blockAlign;
  f.bitsPerSample = a.bitsPerSample;
  f.extra = a.extra;
  // cbSize is rebuilt from the length of extra, since ToAcm carries across only the extra bytes.
  f.cbSize = uint16_t(a.extra.size());
  return f;
}

} // namespace pelta::codec::impl
