// G.722.1 encoder: MLT analysis, power envelope, categorisation, vector
// quantisation with Huffman codes and rate control, packed into one frame.
#include <libspeech/g7221_encoder.h>

#include "basic_ops.h"
#include "g7221_common.h"
#include "g7221_tables.h"
#include "mlt.h"

#include <algorithm>

namespace libspeech {
namespace impl {

using namespace ops;

namespace {

constexpr int kMinPowerIndex = -15;
constexpr int kMinFirstPowerIndex = -6;
constexpr int kMaxPowerIndex = 24;
constexpr int kMaxStepDown = 11;      // envelope steps down by at most this much per region
constexpr int kDiffBias = 12;         // coded difference d stands for a step of d - 12
constexpr int32_t kSqrt2Threshold = 28963; // 20480 * sqrt(2): rounds the power to the nearer index
constexpr int kMaxTableIndex = 39;    // quantiser tables stop here; louder regions are shifted down

// Bits of one coded region: its vectors' Huffman codes and sign bits in order.
struct RegionBits {
  uint32_t value[2 * kRegionSize];
  uint8_t length[2 * kRegionSize];
  int count = 0;
  int total = 0;

  void Add(uint32_t v, int len)
  {
    if (len == 0)
      return;
    value[count] = v;
    length[count] = static_cast<uint8_t>(len);
    ++count;
    total += len;
  }
};

// Packs bits MSB first into 16-bit words, dropping whatever passes the frame's end.
class BitWriter {
public:
  explicit BitWriter(int bits) : limit_(bits) {}

  void Put(uint32_t value, int len)
  {
    for (int i = len - 1; i >= 0; --i) {
      if (pos_ >= limit_)
        return;
      if ((value >> i) & 1u)
        words_[pos_ / 16] |= static_cast<uint16_t>(0x8000u >> (pos_ % 16));
      ++pos_;
    }
  }

  void PadWithOnes()
  {
    while (pos_ < limit_)
      Put(1, 1);
  }

  int Position() const { return pos_; }

  void Store(uint8_t* out) const
  {
    for (int w = 0; w < limit_ / 16; ++w) {
      out[2 * w] = static_cast<uint8_t>(words_[w] & 0xFF);
      out[2 * w + 1] = static_cast<uint8_t>(words_[w] >> 8);
    }
  }

private:
  uint16_t words_[kG7221MaxBits / 16] = {};
  int limit_;
  int pos_ = 0;
};

void QuantiseRegion(int category, int tableIndex, const int16_t* coef, RegionBits& out)
{
  out = RegionBits{};
  if (category >= kNoiseCategory)
    return;
  const int dim = tab::vector_dimension[category];
  const int vectors = tab::number_of_vectors[category];
  const int kmax = tab::max_bin[category];
  const int32_t deadZone = tab::dead_zone[category];
  const int32_t deadZoneLow = tab::dead_zone_low_bits[category];
  const VqTable& vq = Vq(category);

  const int32_t g = (int32_t{tab::step_size_inverse[category]} * tab::region_std_dev_inverse[tableIndex] + 4096) >> 13;
  const int32_t low2 = g & 3;
  const int32_t mult = g >> 2;

  for (int v = 0; v < vectors; ++v) {
    int index = 0;
    uint32_t signs = 0;
    int nonzero = 0;
    for (int j = 0; j < dim; ++j) {
      const int16_t c = coef[v * dim + j];
      const int32_t k = abs16(c);
      const int32_t extra = ((wrap16(2 * k * low2) >> 1) + deadZoneLow) >> 2;
      int q = wrap16((int64_t{k} * mult + deadZone + extra) >> 13);
      if (q != 0) {
        ++nonzero;
        signs = 2 * signs + (c > 0 ? 1u : 0u);
        // A negative q would be a wrapped overflow; it stands for the top bin.
        q = q < 0 ? kmax : std::min(q, kmax);
      }
      index = index * (kmax + 1) + q;
    }
    out.Add(vq.codes[index], vq.lengths[index]);
    out.Add(signs, nonzero);
  }
}

} // namespace

class G7221Encoder final : public IG7221Encoder {
public:
  bool Encode(std::span<const int16_t> pcm, unsigned mode, unsigned bits, std::span<uint8_t> frame) override;

private:
  unsigned mode_ = kG7221Mode16k;
  int16_t history_[kMaxSamples] = {};
};

bool G7221Encoder::Encode(std::span<const int16_t> pcm, unsigned mode, unsigned bits, std::span<uint8_t> frame)
{
  mode = mode == kG7221Mode32k ? kG7221Mode32k : kG7221Mode16k;
  const ModeParams& p = Params(mode);
  if (!G7221BitsSupported(bits) || pcm.size() < static_cast<std::size_t>(p.samples) || frame.size() < bits / 8)
    return false;
  if (mode != mode_) {
    std::fill(std::begin(history_), std::end(history_), int16_t{0});
    mode_ = mode;
  }

  int16_t coef[kMaxSamples];
  const int magShift = MltAnalysis(p, history_, pcm.data(), coef);
  const int regions = p.regions;

  // Power index per region: log2 of its energy in half steps.
  int idx[kMaxRegions];
  for (int r = 0; r < regions; ++r) {
    int32_t e = 0;
    for (int i = 0; i < kRegionSize; ++i) {
      const int32_t c = coef[r * kRegionSize + i];
      e = sat32(int64_t{e} + c * c);
    }
    int k = 0;
    while (e >= 65536) {
      e >>= 1;
      ++k;
    }
    while (e <= 32767 && k >= -15) {
      e *= 2;
      --k;
    }
    if ((e >> 1) >= kSqrt2Threshold)
      ++k;
    idx[r] = k - 2 * magShift + 11;
  }
  for (int r = regions - 2; r >= 0; --r)
    idx[r] = std::max(idx[r], idx[r + 1] - kMaxStepDown);
  idx[0] = std::clamp(idx[0], kMinFirstPowerIndex, kMaxPowerIndex);
  for (int r = 1; r < regions; ++r)
    idx[r] = std::clamp(idx[r], kMinPowerIndex, kMaxPowerIndex);

  BitWriter out(static_cast<int>(bits));
  out.Put(static_cast<uint32_t>(idx[0] + kFirstPowerOffset), kFirstPowerBits);
  for (int r = 1; r < regions; ++r) {
    const int d = std::max(idx[r] - idx[r - 1], -kDiffBias) + kDiffBias;
    idx[r] = idx[r - 1] + d - kDiffBias;
    out.Put(tab::region_power_diff_codes[r][d], tab::region_power_diff_code_lengths[r][d]);
  }
  const int available = static_cast<int>(bits) - out.Position() - p.controlBits;

  Categorisation cats;
  Categorize(p, available, idx, cats);

  // Loud regions are shifted down so the quantiser tables cover them.
  int tableIndex[kMaxRegions];
  for (int r = 0; r < regions; ++r) {
    int ti = idx[r] + 2 * magShift + kPowerOffset;
    const int n = (ti - kMaxTableIndex) >> 1;
    if (n > 0) {
      for (int i = 0; i < kRegionSize; ++i)
        coef[r * kRegionSize + i] = static_cast<int16_t>(coef[r * kRegionSize + i] >> n);
      ti -= 2 * n;
    }
    tableIndex[r] = ti;
  }

  auto recode = [&](int r, RegionBits& rb) {
    QuantiseRegion(cats.cat[r], tableIndex[r], coef + r * kRegionSize, rb);
  };

  // Rate control: start in the middle of the alternatives and walk towards
  // the one that fills the frame without overflowing it.
  int setting = p.settings / 2 - 1;
  for (int j = 0; j < setting; ++j) {
    if (cats.balance[j] >= 0)
      ++cats.cat[cats.balance[j]];
  }
  RegionBits regionBits[kMaxRegions];
  int total = 0;
  for (int r = 0; r < regions; ++r) {
    recode(r, regionBits[r]);
    total += regionBits[r].total;
  }
  while (total < available && setting > 0) {
    --setting;
    const int r = cats.balance[setting];
    if (r < 0)
      continue;
    --cats.cat[r];
    total -= regionBits[r].total;
    recode(r, regionBits[r]);
    total += regionBits[r].total;
  }
  while (total > available && setting < p.settings - 1) {
    const int r = cats.balance[setting];
    ++setting;
    if (r < 0)
      continue;
    ++cats.cat[r];
    total -= regionBits[r].total;
    recode(r, regionBits[r]);
    total += regionBits[r].total;
  }

  out.Put(static_cast<uint32_t>(setting), p.controlBits);
  for (int r = 0; r < regions; ++r) {
    for (int i = 0; i < regionBits[r].count; ++i)
      out.Put(regionBits[r].value[i], regionBits[r].length[i]);
  }
  out.PadWithOnes();
  out.Store(frame.data());
  return true;
}

} // namespace impl

std::shared_ptr<IG7221Encoder> IG7221Encoder::New()
{
  return std::make_shared<impl::G7221Encoder>();
}

} // namespace libspeech
