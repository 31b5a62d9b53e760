// What the G.722.1 encoder and decoder share: the geometry of each mode, the
// table views by category, and the categorisation both sides must run alike.
// Constant data and pure functions; safe from any thread.
#pragma once

#include <cstdint>

namespace libspeech::impl {

inline constexpr int kMaxSamples = 640;
inline constexpr int kMaxRegions = 28;
inline constexpr int kRegionSize = 20;
inline constexpr int kMaxSettings = 32;  // rate-control values in the 32 kHz mode
inline constexpr int kCategories = 8;    // 0 finest .. 7 noise only
inline constexpr int kNoiseCategory = 7;
inline constexpr int kPowerOffset = 24;  // power index to amplitude-table index
inline constexpr int kAmpTableSize = 64;
inline constexpr int kFirstPowerBits = 5;
inline constexpr int kFirstPowerOffset = 7;

struct ModeParams {
  int samples;       // N: frame and transform length
  int half;          // N/2
  int regions;       // coded regions of 20 coefficients
  int coded;         // coefficients that carry data; the rest stay 0
  int controlBits;   // width of the rate-control field
  int settings;      // 2^controlBits rate-control values
  int stages;        // butterfly stages, N = 10 * 2^stages
  bool bias;         // the 16 kHz transform adds fixed offsets
  const int16_t* windowAnalysis;
  const int16_t* windowSynthesis;
  const int16_t* dither;
};

const ModeParams& Params(unsigned mode);

struct VqTable {
  const int16_t* lengths;   // encoder code length per vector index
  const uint16_t* codes;    // encoder code per vector index
  const int16_t (*tree)[2]; // decoder tree: > 0 next node, <= 0 leaf -index
  int nodes;
};

const VqTable& Vq(int category);

// Rotation stage tables ([cos, -sin] pairs) by block span 20..640.
const int16_t (*RotationAnalysis(int span))[2];
const int16_t (*RotationSynthesis(int span))[2];

// Base categories and the order in which regions are made one step coarser.
// balance[j] < 0 marks a step that found no region to change (never seen at
// the codec's rates); applying it changes nothing.
struct Categorisation {
  int cat[kMaxRegions];
  int balance[kMaxSettings - 1];
};

void Categorize(const ModeParams& p, int availableBits, const int* powerIndex, Categorisation& out);

} // namespace libspeech::impl
