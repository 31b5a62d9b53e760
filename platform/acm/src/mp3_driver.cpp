// MPEG audio Layer-3 decoding to 16-bit PCM at the stream's own rate and
// channel count, over libmpg123 fed with whatever bytes arrive.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "drivers.h"

namespace acm::detail {

namespace {

// Decodes MP3 to 16-bit PCM with libmpg123 in feed mode. The driver opens a converter only for a
// mono or stereo MP3 source with a positive rate, and only when the destination is 16-bit PCM with
// the source's own rate and channels. Each converter owns one decoder handle. Convert hands every
// source byte to the decoder, then decodes frames one at a time into a pending buffer that Drain
// copies out as room allows; a frame that does not fit waits there for the next call.
bool IsMp3(const WaveFormat& f) {
  return f.formatTag == kTagMpegLayer3 && (f.channels == 1 || f.channels == 2) && f.samplesPerSec > 0;
}

// Rates of 32000 Hz and up are taken as MPEG-1, with 1152 samples per frame; lower rates get 576.
bool IsMpeg1Rate(uint32_t rate) { return rate >= 32000; }

class Mp3Converter final : public Converter {
public:
  explicit Mp3Converter(const WaveFormat& src) : m_src(src) {
    // Decoded bytes of one frame, for example 1152 * 2 channels * 2 bytes = 4608 at 44100 Hz
    // stereo.
    m_frameOut = (IsMpeg1Rate(src.samplesPerSec) ? 1152u : 576u) * src.channels * 2;
    // The smallest frame a stream at this rate can have (lowest bit rate).
    m_minFrame = IsMpeg1Rate(src.samplesPerSec) ? 144u * 32000 / src.samplesPerSec
                                                 : 72u * 8000 / src.samplesPerSec;
    // Example: 44100 Hz gives 144 * 32000 / 44100 = 104 bytes and 8000 Hz gives 72 * 8000 / 8000 =
    // 72. The floor of 1 keeps Size from dividing by zero at very high rates.
    m_minFrame = std::max(m_minFrame, 1u);
  }
  ~Mp3Converter() override {
    if (m_handle) {
      mpg123_close(m_handle);
      mpg123_delete(m_handle);
    }
  }

  bool Init() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    m_handle = mpg123_new(nullptr, &err);
    if (!m_handle)
      return false;
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // One output format only: the stream's rate and channels, 16-bit; a
    // stream that changes either is converted by the library itself.
    mpg123_format_none(m_handle);
    const int channels = m_src.channels == 1 ? MPG123_MONO : MPG123_STEREO;
    if (mpg123_format(m_handle, long(m_src.samplesPerSec), channels, MPG123_ENC_SIGNED_16) != MPG123_OK)
      return false;
    return mpg123_open_feed(m_handle) == MPG123_OK;
  }

  int Size(uint32_t sourceBytes, uint32_t& destinationBytes) override {
    long fill = 0;
    double unused = 0;
    if (mpg123_getstate(m_handle, MPG123_BUFFERFILL, &fill, &unused) != MPG123_OK || fill < 0)
      fill = 0;
    // One frame more than the buffered and new bytes could fill at the smallest frame size, so a
    // partial frame is covered.
    const uint64_t frames = (uint64_t(fill) + sourceBytes) / m_minFrame + 1;
    const uint64_t bytes = m_pending.size() - m_pendingPos + frames * m_frameOut;
    // Capped at 64 MiB. Example: 1000 new bytes at 44100 Hz stereo with nothing buffered give
    // (1000 / 104 + 1) * 4608 = 46080 bytes.
    destinationBytes = uint32_t(std::min<uint64_t>(bytes, 64u << 20));
    return kOk;
  }

  int Convert(const uint8_t* src, uint32_t srcLen, uint32_t& used, uint8_t* dst, uint32_t dstLen,
              uint32_t& produced) override {
    used = 0;
    produced = 0;
    if (srcLen > 0) {
      if (mpg123_feed(m_handle, src, srcLen) != MPG123_OK)
        return kNoMemory;
      used = srcLen;
    }
    Drain(dst, dstLen, produced);
    // Decode only while nothing decoded waits for room.
    while (m_pending.empty()) {
      off_t num = 0;
      unsigned char* audio = nullptr;
      size_t bytes = 0;
      const int rc = mpg123_decode_frame(m_handle, &num, &audio, &bytes);
      // The decoder needs more input, or the stream ended; either way the call still returns kOk.
      if (rc == MPG123_NEED_MORE || rc == MPG123_DONE)
        break;
      if (rc == MPG123_NEW_FORMAT)
        continue;
      // Errors in a row are counted across calls and reset by the next good frame; past 64 of them
      // Convert fails with kError.
      if (rc != MPG123_OK) {
        // Damaged data: the decoder resynchronises on the next frame.
        if (++m_errorsInRow > kMaxErrorsInRow)
          return kError;
        continue;
      }
      m_errorsInRow = 0;
      if (bytes == 0 || !audio)
        continue;
      // Copied so the frame can wait, past later decode calls, for room in dst.
      m_pending.assign(audio, audio + bytes);
      m_pendingPos = 0;
      Drain(dst, dstLen, produced);
    }
    return kOk;
  }

private:
  static constexpr int kMaxErrorsInRow = 64;

  void Drain(uint8_t* dst, uint32_t dstLen, uint32_t& produced) {
    // Copies as much of the pending frame as fits in the rest of dst. A full drain empties the
    // buffer, which lets Convert's loop decode the next frame.
    const size_t n = std::min<size_t>(m_pending.size() - m_pendingPos, dstLen - produced);
    if (n == 0)
      return;
    std::memcpy(dst + produced, m_pending.data() + m_pendingPos, n);
    m_pendingPos += n;
    produced += uint32_t(n);
    if (m_pendingPos == m_pending.size()) {
      m_pending.clear();
      m_pendingPos = 0;
    }
  }

  WaveFormat m_src;
  mpg123_handle* m_handle = nullptr;
  uint32_t m_frameOut = 0;
  uint32_t m_minFrame = 1;
  std::vector<uint8_t> m_pending;
  size_t m_pendingPos = 0;
  int m_errorsInRow = 0;
};

class Mp3Driver final : public Driver {
public:
  std::unique_ptr<Converter> Open(const WaveFormat& src, const WaveFormat& dst) override {
    if (!IsMp3(src) || dst.formatTag != kTagPcm || dst.bitsPerSample != 16 ||
        dst.channels != src.channels || dst.samplesPerSec != src.samplesPerSec)
      return nullptr;
    auto converter = std::make_unique<Mp3Converter>(src);
    if (!converter->Init())
      return nullptr;
    return converter;
  }

  bool SuggestPcm(const WaveFormat& format, WaveFormat& pcm) const override {
    if (!IsMp3(format))
      return false;
    pcm = WaveFormat::Pcm(format.samplesPerSec, 16, format.channels);
    return true;
  }
};

} // namespace

std::shared_ptr<Driver> MakeMp3Driver() { return std::make_shared<Mp3Driver>(); }

} // namespace acm::detail
