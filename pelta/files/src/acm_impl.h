// The format converter's stages and chain; internal, shared with the tests.
// One thread at a time.
#pragma once

#include <algorithm>
#include <array>
#include <memory>

#include "acm_formats.h"
#include "pelta/codec/acm.h"
#include "pelta/dsp/pass_filter.h"
#include "pelta/util/pipe_buffer.h"
#include "trace_line.h"

namespace pelta::codec {

namespace impl {

inline Format PcmOf(const WaveFormat& f) { return Format(f.samplesPerSec, f.bitsPerSample, f.channels); }

// One conversion stage with its input and output queues.
class ACMWrap {
public:
  ~ACMWrap() { Close(); }

  // Opening first closes any earlier stream, so a failed open leaves the stage closed. A zero
  // block align in either format is refused before the converter is asked, because Read and
  // Convert divide by both.
  bool Open(const WaveFormat& s, const WaveFormat& d, ACMDriver driver) {
    Close();
    if (s.blockAlign == 0 || d.blockAlign == 0) {
      PELTA_ERR("Invalid format");
      return false;
    }
    const int rc = acm::StreamOpen(m_stream, static_cast<acm::Driver*>(driver), ToAcm(s), ToAcm(d));
    if (rc != acm::kOk) {
      PELTA_ERR("acmStreamOpen failed(" << rc << ")");
      m_stream.reset();
      return false;
    }
    m_srcAlign = s.blockAlign;
    m_dstAlign = d.blockAlign;
    // Downsampling from PCM filters the input at three quarters of half the target rate, in
    // integer steps; e.g. 44100 to 8000 gives 8000 / 2 * 3 / 4 = 3000 Hz.
    if (d.samplesPerSec < s.samplesPerSec && s.formatTag == WaveFormatEx::kFormatPcm)
      m_inFilter = dsp::IPassFilter::New(dsp::IPassFilter::e_lowPass, PcmOf(s), d.samplesPerSec / 2 * 3 / 4);
    // Upsampling into PCM filters the output the same way from the source rate; e.g. 8000 to 44100
    // cuts at 3000 Hz.
    if (s.samplesPerSec < d.samplesPerSec && d.formatTag == WaveFormatEx::kFormatPcm)
      m_outFilter = dsp::IPassFilter::New(dsp::IPassFilter::e_lowPass, PcmOf(d), s.samplesPerSec / 2 * 3 / 4);
    m_in = util::IPipeBuffer::New();
    m_out = util::IPipeBuffer::New();
    return true;
  }

  void Close() {
    m_stream.reset();
    m_in.reset();
    m_out.reset();
    m_inFilter.reset();
    m_outFilter.reset();
    // m_inFiltered counts the bytes at the front of m_in that have already been through the input
    // filter, so it must restart at zero with the new queues.
    m_inFiltered = 0;
  }

  bool IsOpen() const { return m_stream != nullptr; }
  const dsp::IPassFilter* InputFilter() const { return m_inFilter.get(); }
  const dsp::IPassFilter* OutputFilter() const { return m_outFilter.get(); }

  // Writing only queues the bytes; conversion waits for Read.
  bool Write(Buffer& in) {
    if (!m_stream) {
      PELTA_ERR("Write, stream not open");
      return false;
    }
    m_in->Write(in);
    return true;
  }

  bool Read(Buffer& out) {
    if (!m_stream) {
      PELTA_ERR("Read, stream not open");
      return false;
    }
    // Only whole source blocks are converted; e.g. 1000 queued bytes with block align 6 convert
    // 996 and keep 4 queued for later.
    const uint32_t b = m_in->GetSize() / m_srcAlign * m_srcAlign;
    if (b > 0 && !Convert(b))
      return false;
    // Hands over whatever m_out holds, which may be less than asked or nothing, and still returns
    // true.
    m_out->Read(out);
    return true;
  }

private:
  bool Convert(uint32_t b) {
    uint32_t size = 0;
    // The converter reports the most output b bytes can yield; zero means nothing can be produced
    // yet, which is not an error.
    int rc = m_stream->Size(b, size);
    if (rc != acm::kOk) {
      PELTA_ERR("acmStreamSize failed(" << rc << ")");
      return false;
    }
    if (size == 0)
      return true;
    // Input the converter left unused last time was filtered already.
    if (m_inFilter && b > m_inFiltered) {
      // Only the bytes past m_inFiltered are filtered, in place in m_in, so no byte goes through
      // the filter twice; e.g. b 800 with 200 already filtered filters 600.
      Buffer fresh(m_in->GetData() + m_inFiltered, b - m_inFiltered);
      m_inFilter->Process(fresh);
      m_inFiltered = b;
    }
    const uint32_t held = m_out->GetSize();
    // m_out grows so the converter writes straight behind the held bytes; on failure the old size
    // is put back.
    m_out->SetSize(held + size);
    uint32_t used = 0;
    uint32_t produced = 0;
    rc = m_stream->Convert(m_in->GetData(), b, used, m_out->GetData() + held, size, produced);
    if (rc != acm::kOk) {
      m_out->SetSize(held);
      PELTA_ERR("acmStreamConvert failed(" << rc << ")");
      return false;
    }
    // Clamped to the room given and cut to whole destination blocks, so m_out holds only whole
    // frames.
    produced = std::min(produced, size) / m_dstAlign * m_dstAlign;
    m_out->SetSize(held + produced);
    // Filtered as it is produced (whole frames), so a reader taking part of a
    // frame never splits the filter's channels.
    if (m_outFilter && produced > 0) {
      Buffer fresh(m_out->GetData() + held, produced);
      m_outFilter->Process(fresh);
    }
    // The consumed input is dropped with a read into null data; m_inFiltered then shrinks by the
    // same amount, e.g. 800 filtered and 600 used leave 200.
    Buffer drop(nullptr, used);
    m_in->Read(drop);
    m_inFiltered = m_inFiltered > used ? m_inFiltered - used : 0;
    return true;
  }

  std::unique_ptr<acm::Converter> m_stream;
  uint16_t m_srcAlign = 0;
  uint16_t m_dstAlign = 0;
  std::shared_ptr<util::IPipeBuffer> m_in;
  std::shared_ptr<util::IPipeBuffer> m_out;
  std::shared_ptr<dsp::IPassFilter> m_inFilter;
  std::shared_ptr<dsp::IPassFilter> m_outFilter;
  uint32_t m_inFiltered = 0;
};

// Open settles one of three layouts: stage A alone converting directly, B then C, or B, D, C
// through two PCM formats. Write feeds the first open stage, and Read pulls data down the chain.
class ACM final : public IACM {
public:
  ACM() { AddLibraryDrivers(); }
  ~ACM() override { Close(); }

  bool Open(const WaveFormat& src, const WaveFormat& dst, ACMDriver driver1 = nullptr,
            ACMDriver driver2 = nullptr) override {
    Close();
    if (OpenStages(src, dst, driver1, driver2))
      return true;
    // OpenStages can fail with some stages already open, so they are closed again.
    Close();
    return false;
  }

  void Close() override {
    m_a.Close();
    m_b.Close();
    m_c.Close();
    m_d.Close();
    m_scratch.fill(0);
  }

  // Stage A or stage B is the first stage of every layout.
  bool IsOpen() const override { return m_a.IsOpen() || m_b.IsOpen(); }

  bool Write(Buffer& in) override {
    if (m_a.IsOpen())
      return m_a.Write(in);
    if (m_b.IsOpen())
      return m_b.Write(in);
    return false;
  }

  bool Read(Buffer& out) override {
    if (!IsOpen())
      return false;
    if (m_a.IsOpen())
      return m_a.Read(out);
    // In a chain, each Read first moves everything B (and D, if open) has ready into the next
    // stage, then reads from C.
    ACMWrap* feeder = &m_b;
    if (m_d.IsOpen()) {
      if (!Pump(m_b, m_d))
        return false;
      feeder = &m_d;
    }
    if (!Pump(*feeder, m_c))
      return false;
    return m_c.Read(out);
  }

  // The stages, for tests: 'A' direct, 'B' first, 'D' middle, 'C' last.
  const ACMWrap& Stage(char which) const {
    return which == 'A' ? m_a : which == 'B' ? m_b : which == 'D' ? m_d : m_c;
  }

private:
  bool OpenStages(const WaveFormat& src, const WaveFormat& dst, ACMDriver driver1, ACMDriver driver2) {
    // When any driver is given, driver1 tries the direct conversion first, then driver2, which may
    // be null.
    if ((driver1 || driver2) && m_a.Open(src, dst, driver1))
      return true;
    if (m_a.Open(src, dst, driver2))
      return true;
    const bool srcPcm = src.formatTag == WaveFormatEx::kFormatPcm;
    const bool dstPcm = dst.formatTag == WaveFormatEx::kFormatPcm;
    WaveFormat i;
    if (srcPcm) {
      return Suggest(driver2, dst, i) && m_b.Open(src, i, driver1) && m_c.Open(i, dst, driver2);
    }
    if (dstPcm) {
      return Suggest(driver1, src, i) && m_b.Open(src, i, driver1) && m_c.Open(i, dst, driver2);
    }
    // When neither side is PCM, the PCM suggested for the source is tried as the middle format of
    // both drivers. Failing that, D joins the two suggested PCM formats with a null driver.
    if (!Suggest(driver1, src, i))
      return false;
    if (m_c.Open(i, dst, driver2) && m_b.Open(src, i, driver1))
      return true;
    m_b.Close();
    m_c.Close();
    WaveFormat j;
    return Suggest(driver2, dst, j) && m_b.Open(src, i, driver1) && m_d.Open(i, j, nullptr) &&
           m_c.Open(j, dst, driver2);
  }

  static bool Suggest(ACMDriver driver, const WaveFormat& format, WaveFormat& pcm) {
    acm::WaveFormat suggested;
    if (acm::FormatSuggestPcm(static_cast<acm::Driver*>(driver), ToAcm(format), suggested) != acm::kOk)
      return false;
    pcm = FromAcm(suggested);
    return true;
  }

  // Moves data through m_scratch up to 1024 bytes at a time. The bytes read are the buffer size
  // minus what is left in window.len, and the loop ends once a read yields nothing.
  bool Pump(ACMWrap& from, ACMWrap& to) {
    while (true) {
      Buffer window(m_scratch.data(), uint32_t(m_scratch.size()));
      if (!from.Read(window))
        return false;
      const uint32_t n = uint32_t(m_scratch.size()) - window.len;
      if (n == 0)
        return true;
      Buffer chunk(m_scratch.data(), n);
      if (!to.Write(chunk))
        return false;
    }
  }

  ACMWrap m_a;
  ACMWrap m_b;
  ACMWrap m_d;
  ACMWrap m_c;
  std::array<uint8_t, 1024> m_scratch{};
};

} // namespace impl

} // namespace pelta::codec
