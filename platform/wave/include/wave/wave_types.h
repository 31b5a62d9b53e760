// Plain types of the wave-device layer: directions, PCM formats, the device
// buffer descriptor, notifications and result codes. Values only, no locking.
#pragma once

#include <cstdint>
#include <string>

namespace wave {

enum class Direction { Capture, Playback };

struct PcmFormat {
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0; // 8 (unsigned samples) or 16 (signed little-endian)
  uint32_t channels = 0;

  uint32_t FrameBytes() const { return bitsPerSample / 8 * channels; }
};

// One device buffer, owned by the caller and lent to the device between
// AddBuffer and its completion.
struct WaveHdr {
  static constexpr uint32_t kPrepared = 1;
  static constexpr uint32_t kInQueue = 2;
  static constexpr uint32_t kDone = 4;

  uint8_t* data = nullptr;
  uint32_t bufferLength = 0;
  uint32_t bytesRecorded = 0; // capture: bytes filled when returned
  void* user = nullptr;       // the caller's own word
  uint32_t flags = 0;
};

// Notifications: Open and Close come on the caller's thread from Open and
// Close; Data (a finished buffer) on the layer's thread, or on the caller's
// thread from Stop and Reset when they hand back pending buffers.
enum class Message { Open, Close, Data };
using Callback = void (*)(Message message, void* instance, WaveHdr* header);

// Result codes, numbered as the classic multimedia error codes.
enum Result : int {
  kOk = 0,
  kError = 1,
  kBadDeviceId = 2,
  kNotEnabled = 3,
  kAllocated = 4,
  kInvalidHandle = 5,
  kNoMemory = 7,
  kNotSupported = 8,
  kInvalidParam = 11,
  kBadFormat = 32,
  kStillPlaying = 33,
  kUnprepared = 34,
};

struct DeviceInfo {
  std::string name;        // what Open is given (an ALSA PCM name)
  std::string description; // for people
};

} // namespace wave
