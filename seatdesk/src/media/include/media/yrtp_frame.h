// YRTPFrame: one media frame, the 8-byte header (version, marker, channel,
// sequence, timestamp; multi-byte fields big-endian) and the coded payload.
// A plain value; whoever holds one guards it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "network/byte_array.h"

class YRTPFrame : public PBYTEArray {
public:
  static constexpr size_t kHeaderSize = 8;
  // Largest frame a receiver takes, as a datagram or through the bridge.
  static constexpr size_t kMaxSize = 1024;
  // Byte 0: bits 7-6 the version (01), bit 3 the marker.
  static constexpr uint8_t kVersion = 0x40;
  static constexpr uint8_t kVersionMask = 0xC0;
  static constexpr uint8_t kMarker = 0x08;

  // Header only: byte 0 = 0x40, the rest 0.
  YRTPFrame();
  // A copy of received bytes, unchecked.
  YRTPFrame(const uint8_t* data, size_t length);

  // Whether byte 0 of `data` carries version 01 (false when empty).
  static bool HasVersion(const uint8_t* data, size_t length) {
    return length >= 1 && (data[0] & kVersionMask) == kVersion;
  }
  // A whole header with version 01.
  bool IsValid() const { return size() >= kHeaderSize && HasVersion(data(), size()); }

  bool GetMarker() const;
  void SetMarker(bool on);
  uint8_t GetChannel() const;
  void SetChannel(uint8_t channel);
  uint16_t GetSequence() const;
  void SetSequence(uint16_t sequence);
  uint32_t GetTimestamp() const;
  void SetTimestamp(uint32_t timestamp);

  uint8_t* GetPayload() { return data() + kHeaderSize; }
  const uint8_t* GetPayload() const { return data() + kHeaderSize; }
  size_t GetPayloadSize() const { return size() < kHeaderSize ? 0 : size() - kHeaderSize; }
  // Keeps the header; new payload bytes are 0.
  void SetPayloadSize(size_t length) { resize(kHeaderSize + length); }

  const char* GetClass() const { return "YRTPFrame"; }
};
