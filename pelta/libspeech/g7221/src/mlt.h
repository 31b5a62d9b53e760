// The modulated lapped transform of G.722.1 in the standard's exact integer
// arithmetic: analysis for the encoder, synthesis for the decoder. Pure
// functions over caller-owned state.
#pragma once

#include "g7221_common.h"

#include <cstdint>

namespace libspeech::impl {

// Windows the previous frame `history` and the new frame `input` (p.samples
// each) into p.samples coefficients, scaled up or down to use the 16-bit
// range well. Stores `input` as the next history. Returns the scale shift.
int MltAnalysis(const ModeParams& p, int16_t* history, const int16_t* input, int16_t* coef);

// Turns p.samples coefficients (scaled by `magShift`) into p.samples of
// output, overlapping with and then replacing `overlap` (p.half samples).
void MltSynthesis(const ModeParams& p, const int16_t* coef, int magShift, int16_t* overlap, int16_t* output);

} // namespace libspeech::impl
