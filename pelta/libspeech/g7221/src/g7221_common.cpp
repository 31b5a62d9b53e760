// Mode geometry, table views and the categorisation shared by both directions.
#include "g7221_common.h"

#include "basic_ops.h"
#include "g7221_tables.h"

#include <algorithm>

namespace libspeech::impl {

namespace {

// 16 kHz mode: 320 samples, half 160, 14 regions, 280 coded coefficients, 4 control bits giving 16
// settings, 5 stages (320 = 10·2^5), and the bias on.
const ModeParams kMode16k{320, 160, 14, 280, 4, 16, 5, true,
                          tab::window_analysis_320, tab::window_synthesis_320,
                          tab::dct_synthesis_dither_320};
// 32 kHz mode: 640 samples, 28 regions, 560 coded, 5 control bits giving 32 settings, 6 stages
// (640 = 10·2^6), and no bias.
const ModeParams kMode32k{640, 320, 28, 560, 5, 32, 6, false,
                          tab::window_analysis_640, tab::window_synthesis_640,
                          tab::dct_synthesis_dither_640};

// Checks at compile time that lengths and codes have one entry per vector index; the node count
// comes from the tree's outer extent.
template <std::size_t L, std::size_t C, std::size_t T>
constexpr VqTable View(const int16_t (&lengths)[L], const uint16_t (&codes)[C], const int16_t (&tree)[T][2])
{
  static_assert(L == C);
  return VqTable{lengths, codes, tree, static_cast<int>(T)};
}

// Holds one view per category 0..6; the noise category has none, so Vq must not be called with 7.
const VqTable kVq[kNoiseCategory] = {
  View(tab::vq_code_lengths_cat0, tab::vq_codes_cat0, tab::vq_decoder_tree_cat0),
  View(tab::vq_code_lengths_cat1, tab::vq_codes_cat1, tab::vq_decoder_tree_cat1),
  View(tab::vq_code_lengths_cat2, tab::vq_codes_cat2, tab::vq_decoder_tree_cat2),
  View(tab::vq_code_lengths_cat3, tab::vq_codes_cat3, tab::vq_decoder_tree_cat3),
  View(tab::vq_code_lengths_cat4, tab::vq_codes_cat4, tab::vq_decoder_tree_cat4),
  View(tab::vq_code_lengths_cat5, tab::vq_codes_cat5, tab::vq_decoder_tree_cat5),
  View(tab::vq_code_lengths_cat6, tab::vq_codes_cat6, tab::vq_decoder_tree_cat6),
};

int ClampCategory(int v) { return std::clamp(v, 0, kNoiseCategory); }

} // namespace

const ModeParams& Params(unsigned mode)
{
  // Any mode other than 1 is the 16 kHz mode.
  return mode == 1 ? kMode32k : kMode16k;
}

const VqTable& Vq(int category)
{
  return kVq[category];
}

const int16_t (*RotationAnalysis(int span))[2]
{
  switch (span) {
  case 20: return tab::dct_rotation_analysis_span20;
  case 40: return tab::dct_rotation_analysis_span40;
  case 80: return tab::dct_rotation_analysis_span80;
  case 160: return tab::dct_rotation_analysis_span160;
  case 320: return tab::dct_rotation_analysis_span320;
  // Any span other than 20..320 gets the 640 table.
  default: return tab::dct_rotation_analysis_span640;
  }
}

const int16_t (*RotationSynthesis(int span))[2]
{
  switch (span) {
  case 20: return tab::dct_rotation_synthesis_span20;
  case 40: return tab::dct_rotation_synthesis_span40;
  case 80: return tab::dct_rotation_synthesis_span80;
  case 160: return tab::dct_rotation_synthesis_span160;
  case 320: return tab::dct_rotation_synthesis_span320;
  default: return tab::dct_rotation_synthesis_span640;
  }
}

void Categorize(const ModeParams& p, int availableBits, const int* powerIndex, Categorisation& out)
{
  const int16_t* bitsFor = tab::expected_bits;
  const int regions = p.regions;

  // Above the transform length the estimate is too generous: discount it.
  int a = availableBits;
  if (a > p.samples)
    a = (ops::wrap16((a - p.samples) * 5) >> 3) + p.samples;

  // Largest offset whose estimated cost still reaches a - 32.
  int offset = -32;
  // A binary search over steps 32, 16, ..., 1 leaves offset in -32..31. Each step is kept if the
  // estimated total at that offset still reaches a - 32.
  for (int delta = 32; delta > 0; delta >>= 1) {
    const int test = offset + delta;
    int bits = 0;
    for (int r = 0; r < regions; ++r)
      bits += bitsFor[ClampCategory((test - powerIndex[r]) >> 1)];
    if (bits >= a - 32)
      offset = test;
  }

  int hi[kMaxRegions];
  int lo[kMaxRegions];
  int costHi = 0;
  for (int r = 0; r < regions; ++r) {
    // A louder region (higher power index) gets a lower, finer category. hi and lo start equal; hi
    // is then made finer and lo coarser.
    hi[r] = lo[r] = ClampCategory((offset - powerIndex[r]) >> 1);
    costHi += bitsFor[hi[r]];
  }
  int costLo = costHi;

  // The alternatives grow outwards from the middle of tmp: finer ones to
  // the left, coarser ones to the right.
  int tmp[2 * kMaxSettings];
  const int settings = p.settings;
  int pHi = settings;
  int pLo = settings;
  for (int step = 0; step < settings - 1; ++step) {
    int chosen = -1;
    // When the two costs average within budget, the hi side is refined in the least-served region;
    // otherwise the lo side is coarsened in the best-served region.
    if (costHi + costLo <= 2 * a) {
      int best = 99;
      for (int r = 0; r < regions; ++r) {
        if (hi[r] > 0 && offset - powerIndex[r] - 2 * hi[r] < best) {
          best = offset - powerIndex[r] - 2 * hi[r];
          chosen = r;
        }
      }
      tmp[--pHi] = chosen;
      if (chosen >= 0) {
        costHi += bitsFor[hi[chosen] - 1] - bitsFor[hi[chosen]];
        --hi[chosen];
      }
    } else {
      int best = -99;
      for (int r = regions - 1; r >= 0; --r) {
        if (lo[r] < kNoiseCategory && offset - powerIndex[r] - 2 * lo[r] > best) {
          best = offset - powerIndex[r] - 2 * lo[r];
          chosen = r;
        }
      }
      tmp[pLo++] = chosen;
      if (chosen >= 0) {
        costLo += bitsFor[lo[chosen] + 1] - bitsFor[lo[chosen]];
        ++lo[chosen];
      }
    }
  }

  std::copy_n(hi, regions, out.cat);
  // tmp from pHi holds the finer changes, last chosen first, then the coarser ones in order.
  // Applying balance[0..setting-1] therefore coarsens step by step from hi, and setting 0 leaves
  // hi as it is.
  std::copy_n(tmp + pHi, settings - 1, out.balance);
}

} // namespace libspeech::impl
