// Integer MLT: window and fold, block scaling, and a DCT-IV made of butterfly
// stages, a 10-point core and rotation stages, exactly as the standard's.
#include "mlt.h"

#include "basic_ops.h"
#include "g7221_tables.h"

#include <algorithm>
#include <utility>

namespace libspeech::impl {

using namespace ops;

namespace {

// Below this peak the block is scaled up before the transform.
constexpr int16_t kFullScalePeak = 14000;
constexpr int16_t kSmallPeak = 438;
// For a silent block (peak 0), t = 1 and u = (2 * 1 * 9587) >> 20 = 0, so the shift takes its
// largest value, 9. For peak 13999, u = (27998 * 9587) >> 20 = 255, which then goes through norm.
constexpr int32_t kShiftEstimate = 9587;

// Multiplies each consecutive block of 10 inputs by the 10x10 matrix, so out[b + k] is the rounded
// sum of in[b + i] * matrix[i][k]. `n` must be a multiple of 10. `in` and `out` must be distinct,
// because later outputs of a block still read every input of that block.
void Core(const int16_t (&matrix)[10][10], const int16_t* in, int16_t* out, int n)
{
  for (int b = 0; b < n; b += 10) {
    for (int k = 0; k < 10; ++k) {
      int32_t acc = 0;
      for (int i = 0; i < 10; ++i)
        acc = mac(acc, in[b + i], matrix[i][k]);
      out[b + k] = rnd16(acc);
    }
  }
}

// One rotation stage over blocks of `span`; `synthesis` doubles each sum.
void Rotate(const int16_t (*rot)[2], int span, const int16_t* in, int16_t* out, int n, bool synthesis)
{
  // Synthesis doubles the 32-bit sum with lshl before rounding; analysis rounds it as it is.
  auto round = [synthesis](int32_t sum) { return rnd16(synthesis ? lshl(sum, 1) : sum); };
  const int half = span / 2;
  for (int b = 0; b < n; b += span) {
    const int16_t* lo = in + b;
    const int16_t* up = in + b + half;
    int16_t* o = out + b;
    // Each pass takes two inputs from the lower half and two from the upper half. It writes two
    // outputs counting up from the start and two counting down from the end, so span / 4 passes
    // fill the whole block. For example, span 20 runs q = 0..4, writing o[0..9] from the front and
    // o[19..10] from the back.
    for (int q = 0; q < span / 4; ++q) {
      const int j = 2 * q;
      const int16_t cs0 = rot[j][0], ms0 = rot[j][1];
      const int16_t cs1 = rot[j + 1][0], ms1 = rot[j + 1][1];
      o[2 * q] = round(mac(mac(0, cs0, lo[2 * q]), neg16(ms0), up[2 * q]));
      o[span - 1 - 2 * q] = round(mac(mac(0, ms0, lo[2 * q]), cs0, up[2 * q]));
      o[2 * q + 1] = round(mac(mac(0, cs1, lo[2 * q + 1]), ms1, up[2 * q + 1]));
      o[span - 2 - 2 * q] = round(mac(mac(0, ms1, lo[2 * q + 1]), neg16(cs1), up[2 * q + 1]));
    }
  }
}

// Transforms `data` in place, alternating between `data` and `scratch` after each butterfly stage,
// the core and each rotation stage. That makes 2 * stages + 1 swaps, so the result finishes in
// `scratch` and the copy at the end brings it back.
void DctAnalysis(const ModeParams& p, int16_t* data)
{
  const int n = p.samples;
  int16_t scratch[kMaxSamples];
  int16_t* in = data;
  int16_t* out = scratch;

  if (p.bias) {
    for (int i = 0; i < n; ++i)
      in[i] = add16(in[i], tab::dct_analysis_bias_320[i]);
  }
  // Each stage halves the block span. Within every block, pair sums go to the front half and pair
  // differences fill the back half in reverse. Each value is halved to stay within 16 bits.
  for (int s = 0; s < p.stages; ++s) {
    const int span = n >> s;
    for (int b = 0; b < n; b += span) {
      for (int k = 0; k < span / 2; ++k) {
        const int32_t a = in[b + 2 * k];
        const int32_t c = in[b + 2 * k + 1];
        out[b + k] = wrap16((a + c) >> 1);
        out[b + span - 1 - k] = wrap16((a - c) >> 1);
      }
    }
    std::swap(in, out);
  }
  Core(tab::dct_core_analysis, in, out, n);
  std::swap(in, out);
  // Rotations run from the smallest span up to the whole frame, mirroring the butterfly stages in
  // reverse.
  for (int s = p.stages - 1; s >= 0; --s) {
    const int span = n >> s;
    Rotate(RotationAnalysis(span), span, in, out, n, false);
    std::swap(in, out);
  }
  if (in != data)
    std::copy_n(in, n, data);
}

// Matches the analysis structure in reverse, using two local buffers. The first butterfly stage
// halves and adds dither. Later stages add with saturation and do not halve. The last rotation (s
// == 0) writes straight into `result`, so the swap that follows it is never used.
void DctSynthesis(const ModeParams& p, const int16_t* coef, int16_t* result)
{
  const int n = p.samples;
  int16_t bufA[kMaxSamples];
  int16_t bufB[kMaxSamples];
  int16_t* out = bufA;

  // The first stage halves and adds the dither that keeps rounding unbiased.
  for (int k = 0; k < n / 2; ++k) {
    const int16_t a = coef[2 * k];
    const int32_t c = coef[2 * k + 1];
    out[k] = wrap16((add16(a, p.dither[2 * k]) + c) >> 1);
    out[n - 1 - k] = wrap16((add16(a, p.dither[2 * k + 1]) - c) >> 1);
  }
  int16_t* in = out;
  out = bufB;
  for (int s = 1; s < p.stages; ++s) {
    const int span = n >> s;
    for (int b = 0; b < n; b += span) {
      for (int k = 0; k < span / 2; ++k) {
        const int16_t a = in[b + 2 * k];
        const int16_t c = in[b + 2 * k + 1];
        out[b + k] = add16(a, c);
        out[b + span - 1 - k] = add16(a, neg16(c));
      }
    }
    std::swap(in, out);
  }
  Core(tab::dct_core_synthesis, in, out, n);
  std::swap(in, out);
  for (int s = p.stages - 1; s >= 0; --s) {
    const int span = n >> s;
    Rotate(RotationSynthesis(span), span, in, s == 0 ? result : out, n, true);
    std::swap(in, out);
  }
  if (p.bias) {
    for (int i = 0; i < n; ++i)
      result[i] = sat16(int32_t{result[i]} + tab::dct_synthesis_bias_320[i]);
  }
}

} // namespace

// Reads `history` for the first half of the fold before overwriting it with `input`. Reversing
// that order would fold the current frame with itself.
int MltAnalysis(const ModeParams& p, int16_t* history, const int16_t* input, int16_t* coef)
{
  const int n = p.samples;
  const int h = p.half;
  const int16_t* w = p.windowAnalysis;

  for (int i = 0; i < h; ++i)
    coef[i] = rnd16(mac(mac(0, w[h - 1 - i], history[h - 1 - i]), w[h + i], history[h + i]));
  for (int i = 0; i < h; ++i)
    coef[h + i] = rnd16(mac(mac(0, w[n - 1 - i], input[i]), neg16(w[i]), input[n - 1 - i]));
  std::copy_n(input, n, history);

  int16_t peak = 0;
  int32_t sum = 0;
  for (int i = 0; i < n; ++i) {
    const int16_t m = abs16(coef[i]);
    peak = std::max(peak, m);
    sum += m;
  }
  int shift = 0;
  if (peak < kFullScalePeak) {
    const int32_t t = peak < kSmallPeak ? peak + 1 : peak;
    const int32_t u = (2 * t * kShiftEstimate) >> 20;
    shift = u == 0 ? 9 : norm(static_cast<int16_t>(u)) - 6;
  }
  // Takes one step less scaling when the magnitude sum exceeds 128 times the peak. For n = 320,
  // that means the mean magnitude is above 0.4 of the peak.
  if (peak < (sum >> 7))
    --shift;
  // Encode subtracts 2 * shift from every power index, since energy grows with the square of the
  // scale.
  if (shift > 0) {
    for (int i = 0; i < n; ++i)
      coef[i] = shl16(coef[i], shift);
  } else if (shift < 0) {
    for (int i = 0; i < n; ++i)
      coef[i] = shr16(coef[i], -shift);
  }

  DctAnalysis(p, coef);
  return shift;
}

// Reverses the analysis scaling by shifting the opposite way to `magShift`. It then overlap-adds
// with the window, reading `overlap` before replacing it with the second half of this frame's
// transform.
void MltSynthesis(const ModeParams& p, const int16_t* coef, int magShift, int16_t* overlap, int16_t* output)
{
  const int n = p.samples;
  const int h = p.half;
  const int16_t* w = p.windowSynthesis;

  int16_t z[kMaxSamples];
  DctSynthesis(p, coef, z);
  if (magShift > 0) {
    for (int i = 0; i < n; ++i)
      z[i] = shr16(z[i], magShift);
  } else if (magShift < 0) {
    for (int i = 0; i < n; ++i)
      z[i] = shl16(z[i], -magShift);
  }

  for (int i = 0; i < h; ++i)
    output[i] = rnd16(lshl(mac(mac(0, w[i], z[h - 1 - i]), w[n - 1 - i], overlap[i]), 2));
  for (int i = 0; i < h; ++i)
    output[h + i] = rnd16(lshl(mac(mac(0, w[h + i], z[i]), neg16(w[h - 1 - i]), overlap[h - 1 - i]), 2));
  std::copy_n(z + h, h, overlap);
}

} // namespace libspeech::impl
