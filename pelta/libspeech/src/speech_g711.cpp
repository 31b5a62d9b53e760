// G.711 in its widely published reference form (segment search, bias 33 on
// the 14-bit u-law scale, one's complement for negative A-law values).
#include "speech_g711.h"

#include <cstring>

namespace pelta::codec::impl {

namespace {

constexpr int kSignBit = 0x80;
constexpr int kQuantMask = 0x0F;
constexpr int kSegShift = 4;
constexpr int kSegMask = 0x70;
constexpr int kUlawBias = 0x84; // 132 on the 16-bit scale, 33 on the 14-bit one
// Clip level on the 14-bit scale: 32767 >> 2 = 8191 is clipped to 8159, and adding the bias gives
// 8192, which lies past the last segment end and so takes the full-scale code.
constexpr int kUlawClip = 8159;

// Largest magnitude each segment holds: A-law on the 13-bit scale, u-law on the biased 14-bit
// scale.
constexpr int kAlawSegEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kUlawSegEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};

// Returns the first segment whose end is at least `value`, or 8 when it exceeds them all, which
// callers map to the top code.
int Segment(int value, const int (&ends)[8]) {
  for (int seg = 0; seg < 8; ++seg)
    if (value <= ends[seg])
      return seg;
  return 8;
}

// Copies the bytes because the caller's buffer need not be 2-aligned; samples are in host byte
// order.
int16_t ReadSample(const uint8_t* p) {
  int16_t s;
  std::memcpy(&s, p, sizeof s);
  return s;
}

void WriteSample(uint8_t* p, int16_t s) { std::memcpy(p, &s, sizeof s); }

} // namespace

// Works on the 13-bit scale. Negative values take the one's complement (-1 >> 3 = -1 becomes 0),
// and the final XOR sets the sign bit for positives and flips the even bits. Segments 0 and 1
// share a step of 2, hence the same shift; for example 0 codes as 0 ^ 0xD5 = 0xD5.
uint8_t LinearToAlaw(int16_t sample) {
  int value = sample >> 3;
  int mask = 0xD5;
  if (value < 0) {
    mask = 0x55;
    value = -value - 1;
  }
  const int seg = Segment(value, kAlawSegEnd);
  if (seg >= 8)
    return uint8_t(0x7F ^ mask);
  int code = seg << kSegShift;
  code |= seg < 2 ? (value >> 1) & kQuantMask : (value >> seg) & kQuantMask;
  return uint8_t(code ^ mask);
}

// Rebuilds the middle of the step. 0xD5 gives a = 0x80, segment 0 and t = 8, and is positive
// because its sign bit is set, so the result is 8.
int16_t AlawToLinear(uint8_t code) {
  const int a = code ^ 0x55;
  int t = (a & kQuantMask) << 4;
  const int seg = (a & kSegMask) >> kSegShift;
  if (seg == 0)
    t += 8;
  else
    t = (t + 0x108) << (seg - 1);
  return int16_t((a & kSignBit) ? t : -t);
}

// Positives are complemented in full with mask 0xFF; negatives keep a clear sign bit with 0x7F.
// The added bias of 33 makes every segment start at a power of two. For example, 1000 gives 250 +
// 33 = 283, segment 3 and mantissa 1, so the code is 0x31 ^ 0xFF = 0xCE, which decodes to 988.
uint8_t LinearToUlaw(int16_t sample) {
  int value = sample >> 2;
  int mask = 0xFF;
  if (value < 0) {
    value = -value;
    mask = 0x7F;
  }
  if (value > kUlawClip)
    value = kUlawClip;
  value += kUlawBias >> 2;
  const int seg = Segment(value, kUlawSegEnd);
  if (seg >= 8)
    return uint8_t(0x7F ^ mask);
  const int code = (seg << kSegShift) | ((value >> (seg + 1)) & kQuantMask);
  return uint8_t(code ^ mask);
}

// Adds the bias before shifting and removes it after; the sign bit of the complemented code marks
// a negative value. 0xFF decodes to 132 - 132 = 0.
int16_t UlawToLinear(uint8_t code) {
  const int u = ~code & 0xFF;
  int t = ((u & kQuantMask) << 3) + kUlawBias;
  t <<= (u & kSegMask) >> kSegShift;
  return int16_t((u & kSignBit) ? kUlawBias - t : t - kUlawBias);
}

// Only one of the two function pointers is set; Process uses m_encode to choose the direction.
// Every type other than e_g711u is treated as A-law.
SpeechG711::SpeechG711(E_Type type, bool encoder) : m_type(type) {
  const bool ulaw = type == e_g711u;
  if (encoder)
    m_encode = ulaw ? LinearToUlaw : LinearToAlaw;
  else
    m_decode = ulaw ? UlawToLinear : AlawToLinear;
}

// Each loop stops at the first window without a whole unit, so an odd trailing input byte stays in
// `in`. A null output data pointer discards results but still advances both windows.
bool SpeechG711::Process(Buffer& in, Buffer& out) {
  if (m_encode) {
    while (in.len >= 2 && out.len >= 1) {
      const int16_t sample = in.data ? ReadSample(in.data) : 0;
      if (out.data)
        *out.data = m_encode(sample);
      in.Decrease(2);
      out.Decrease(1);
    }
    return true;
  }
  if (!in.data) {
    // A lost packet plays as silence; the caller's window is left as it was.
    while (out.len >= 2) {
      if (out.data)
        WriteSample(out.data, 0);
      out.Decrease(2);
    }
    return true;
  }
  // One code byte becomes one 16-bit sample while both windows have room.
  while (in.len >= 1 && out.len >= 2) {
    if (out.data)
      WriteSample(out.data, m_decode(*in.data));
    in.Decrease(1);
    out.Decrease(2);
  }
  return true;
}

} // namespace pelta::codec::impl
