// G.722.1 decoder: envelope, categories, vector decoding with noise fill, the
// frame checks, concealment of lost frames, and MLT synthesis.
#include <libspeech/g7221_decoder.h>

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
constexpr int kMaxPowerIndex = 24;
constexpr int kDiffBias = 12;
constexpr int kMaxScaleShift = 9;
constexpr int kMaxCodedCoefs = kMaxRegions * kRegionSize;

// Reads a frame's bits MSB first from 16-bit words stored low byte first.
// Bits past the end read as 1 (the padding value), so a frame whose header
// alone overruns it fails the checks instead of reading foreign memory.
class BitReader {
public:
  BitReader(const uint8_t* data, int bits) : data_(data), bits_(bits), left_(bits) {}

  int Bit()
  {
    int bit = 1;
    if (pos_ < bits_) {
      const int word = data_[2 * (pos_ / 16)] | (data_[2 * (pos_ / 16) + 1] << 8);
      bit = (word >> (15 - pos_ % 16)) & 1;
    }
    ++pos_;
    --left_;
    return bit;
  }

  int Bits(int count)
  {
    int v = 0;
    for (int i = 0; i < count; ++i)
      v = (v << 1) | Bit();
    return v;
  }

  int Left() const { return left_; }
  void Charge() { --left_; }

private:
  const uint8_t* data_;
  int bits_;
  int pos_ = 0;
  int left_;
};

int16_t Amplitude(int index)
{
  // A corrupt envelope can point outside the table; such a frame is
  // rejected by the range check anyway, so 0 only keeps the reads inside.
  return index >= 0 && index < kAmpTableSize ? tab::region_std_dev[index] : int16_t{0};
}

} // namespace

class G7221Decoder final : public IG7221Decoder {
public:
  G7221Decoder() { Reset(); }

  unsigned Decode(std::span<const uint8_t> frame, unsigned mode, unsigned bits, std::span<int16_t> pcm,
                  bool erased) override;

private:
  void Reset();
  int16_t Random();
  void NoiseFill(int16_t* region, int16_t level, bool onlyZeros);
  unsigned DecodeFrame(const ModeParams& p, const uint8_t* data, int bits, int16_t* coef, int& magShift);

  unsigned mode_ = kG7221Mode16k;
  int16_t saved_[kMaxCodedCoefs];
  int savedShift_;
  int16_t overlap_[kMaxSamples / 2];
  int16_t seed_[4];
};

void G7221Decoder::Reset()
{
  std::fill(std::begin(saved_), std::end(saved_), int16_t{0});
  savedShift_ = 0;
  std::fill(std::begin(overlap_), std::end(overlap_), int16_t{0});
  std::copy_n(tab::noise_rng_initial_seeds, 4, seed_);
}

int16_t G7221Decoder::Random()
{
  int16_t w = wrap16(int32_t{seed_[0]} + seed_[3]);
  if (w < 0)
    ++w;
  seed_[3] = seed_[2];
  seed_[2] = seed_[1];
  seed_[1] = seed_[0];
  seed_[0] = w;
  return w;
}

// Fills a region with +-level by random bits, ten coefficients per draw.
// With `onlyZeros`, coefficients that carry data keep it and use no bit.
void G7221Decoder::NoiseFill(int16_t* region, int16_t level, bool onlyZeros)
{
  for (int half = 0; half < 2; ++half) {
    int16_t w = Random();
    for (int j = 0; j < kRegionSize / 2; ++j) {
      int16_t& c = region[half * (kRegionSize / 2) + j];
      if (onlyZeros && c != 0)
        continue;
      c = (w & 1) ? level : neg16(level);
      w = static_cast<int16_t>(w >> 1);
    }
  }
}

unsigned G7221Decoder::DecodeFrame(const ModeParams& p, const uint8_t* data, int bits, int16_t* coef, int& magShift)
{
  BitReader in(data, bits);
  const int regions = p.regions;

  int idx[kMaxRegions];
  idx[0] = in.Bits(kFirstPowerBits) - kFirstPowerOffset;
  for (int r = 1; r < regions; ++r) {
    const int16_t (*tree)[2] = tab::region_power_diff_decoder_trees[r];
    int node = 0;
    int child;
    while ((child = tree[node][in.Bit()]) > 0)
      node = child;
    idx[r] = idx[r - 1] - child - kDiffBias;
  }

  // Scale so that the loudest region and the total amplitude fit 16 bits.
  int16_t ampSum = 0;
  int peak = 0;
  for (int r = 0; r < regions; ++r) {
    ampSum = add16(ampSum, Amplitude(idx[r] + kPowerOffset));
    peak = std::max(peak, idx[r] + kPowerOffset);
  }
  int shift = kMaxScaleShift;
  while (shift >= 0 && (ampSum >= 8 || peak > 28)) {
    --shift;
    ampSum = static_cast<int16_t>(ampSum >> 1);
    peak -= 2;
  }
  magShift = shift;
  int16_t amp[kMaxRegions];
  for (int r = 0; r < regions; ++r)
    amp[r] = Amplitude(idx[r] + kPowerOffset + 2 * shift);

  const int setting = in.Bits(p.controlBits);
  Categorisation cats;
  Categorize(p, in.Left(), idx, cats);
  for (int j = 0; j < setting; ++j) {
    if (cats.balance[j] >= 0)
      cats.cat[cats.balance[j]] = std::min(cats.cat[cats.balance[j]] + 1, kNoiseCategory);
  }

  bool outOfBits = false;
  for (int r = 0; r < regions; ++r) {
    int16_t* region = coef + r * kRegionSize;
    int c = outOfBits ? kNoiseCategory : cats.cat[r];
    if (c < kNoiseCategory) {
      const int dim = tab::vector_dimension[c];
      const int base = tab::max_bin[c] + 1;
      const VqTable& vq = Vq(c);
      for (int v = 0; v < tab::number_of_vectors[c] && !outOfBits; ++v) {
        int node = 0;
        int child = 0;
        while (true) {
          if (in.Left() <= 0) {
            outOfBits = true;
            break;
          }
          child = vq.tree[node][in.Bit()];
          if (child <= 0)
            break;
          node = child;
        }
        if (outOfBits)
          break;

        int index = -child;
        int digits[5];
        int nonzero = 0;
        for (int j = dim - 1; j >= 0; --j) {
          digits[j] = index % base;
          index /= base;
          nonzero += digits[j] != 0;
        }
        if (in.Left() < nonzero) {
          outOfBits = true;
          break;
        }
        const int signs = in.Bits(nonzero);
        int mask = nonzero > 0 ? 1 << (nonzero - 1) : 0;
        for (int j = 0; j < dim; ++j) {
          int16_t val = wrap16((int32_t{amp[r]} * tab::centroids[c][digits[j]]) >> 12);
          // Only a value that came out nonzero uses up a sign bit.
          if (val != 0) {
            if ((signs & mask) == 0)
              val = neg16(val);
            mask >>= 1;
          }
          region[v * dim + j] = val;
        }
      }
      if (outOfBits)
        c = kNoiseCategory;
    }

    if (c == kNoiseCategory) {
      NoiseFill(region, mulq15(amp[r], tab::noise_fill_factor[2]), false);
    } else if (c >= 5) {
      NoiseFill(region, mulq15(amp[r], tab::noise_fill_factor[c - 5]), true);
    }
  }
  if (outOfBits)
    in.Charge();

  unsigned flags = e_g7221_ok;
  if (in.Left() > 0) {
    // The encoder pads with ones: a zero there means the frame is damaged.
    while (in.Left() > 0) {
      if (in.Bit() == 0)
        flags = e_g7221_fillBit;
    }
  } else if (setting < p.settings - 1 && in.Left() < 0) {
    flags |= e_g7221_overrun;
  }
  for (int r = 0; r < regions; ++r) {
    if (idx[r] > kMaxPowerIndex || idx[r] < kMinPowerIndex)
      flags |= e_g7221_powerRange;
  }
  return flags;
}

unsigned G7221Decoder::Decode(std::span<const uint8_t> frame, unsigned mode, unsigned bits, std::span<int16_t> pcm,
                              bool erased)
{
  mode = mode == kG7221Mode32k ? kG7221Mode32k : kG7221Mode16k;
  const ModeParams& p = Params(mode);
  if (pcm.size() < static_cast<std::size_t>(p.samples))
    return e_g7221_noRoom;
  if (mode != mode_) {
    Reset();
    mode_ = mode;
  }

  int16_t coef[kMaxSamples] = {};
  int magShift = 0;
  unsigned result;
  if (erased)
    result = e_g7221_erased;
  else if (!G7221BitsSupported(bits) || frame.size() < bits / 8)
    result = e_g7221_badSize;
  else
    result = DecodeFrame(p, frame.data(), static_cast<int>(bits), coef, magShift);

  // A bad frame repeats the last good spectrum once; a second one in a row is silence.
  if (result != e_g7221_ok) {
    std::copy_n(saved_, p.coded, coef);
    std::fill_n(saved_, p.coded, int16_t{0});
    magShift = savedShift_;
    savedShift_ = 0;
  } else {
    std::copy_n(coef, p.coded, saved_);
    savedShift_ = magShift;
  }
  std::fill(coef + p.coded, coef + p.samples, int16_t{0});

  MltSynthesis(p, coef, magShift, overlap_, pcm.data());
  return result;
}

} // namespace impl

std::shared_ptr<IG7221Decoder> IG7221Decoder::New()
{
  return std::make_shared<impl::G7221Decoder>();
}

} // namespace libspeech
