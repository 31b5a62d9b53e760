// YRTPFrame: header field access.
#include "media/yrtp_frame.h"


// A new frame is a header of zeros with only byte 0 set to kVersion, so it carries no payload.
YRTPFrame::YRTPFrame() : PBYTEArray(kHeaderSize, 0) { (*this)[0] = kVersion; }

YRTPFrame::YRTPFrame(const uint8_t* bytes, size_t length) : PBYTEArray(bytes, bytes + length) {
  // A short copy still has a header to read from.
  if (size() < kHeaderSize)
    resize(kHeaderSize, 0);
}

bool YRTPFrame::GetMarker() const { return ((*this)[0] & kMarker) != 0; }

// The marker is a bit of byte 0, which also holds the version, so only that bit is set or cleared.
void YRTPFrame::SetMarker(bool on) {
  if (on)
    (*this)[0] |= kMarker;
  else
    (*this)[0] &= uint8_t(~kMarker);
}

// The channel is the whole of byte 1.
uint8_t YRTPFrame::GetChannel() const { return (*this)[1]; }
void YRTPFrame::SetChannel(uint8_t channel) { (*this)[1] = channel; }

// The sequence is big-endian in bytes 2 and 3, so the bytes 0x01, 0x02 read as 258.
uint16_t YRTPFrame::GetSequence() const { return uint16_t((*this)[2] << 8 | (*this)[3]); }

void YRTPFrame::SetSequence(uint16_t sequence) {
  (*this)[2] = uint8_t(sequence >> 8);
  (*this)[3] = uint8_t(sequence);
}

// The timestamp is big-endian in bytes 4 to 7, and SetTimestamp writes it in the same order.
uint32_t YRTPFrame::GetTimestamp() const {
  return uint32_t((*this)[4]) << 24 | uint32_t((*this)[5]) << 16 | uint32_t((*this)[6]) << 8 | (*this)[7];
}

void YRTPFrame::SetTimestamp(uint32_t timestamp) {
  (*this)[4] = uint8_t(timestamp >> 24);
  (*this)[5] = uint8_t(timestamp >> 16);
  (*this)[6] = uint8_t(timestamp >> 8);
  (*this)[7] = uint8_t(timestamp);
}
