// IVolumeCtrl: the mixer volume that belongs to one wave device (the recording
// level of a capture device, the playback level of a playback device), and a
// notice to the caller's window whenever that volume is changed elsewhere;
// plus two statics that prepare the mixer for a headset call. Open, Close,
// GetVolume, SetVolume and the last release belong to the thread that owns
// the notify window (the user-interface thread); the program must have
// installed its window hooks (pelta/util/window_hooks.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pelta/base.h"
#include "pelta/util/window_hooks.h"

namespace pelta::io {

class PELTA_API IVolumeCtrl : public IBase {
public:
  // Posted to the notify window on a change made elsewhere: wparam GetHandle,
  // lparam the control id.
  static constexpr unsigned kControlChange = 0x3D1;

  static std::shared_ptr<IVolumeCtrl> New();
  // Mutes the microphone in the speakers' mix of a playback device.
  static bool MuteMicrophoneInDstSpeaks(const std::string& device);
  // Makes the microphone the recording source of a capture device.
  static bool SelectMicrophoneInDstWaveIn(const std::string& device);

  // Closes.
  ~IVolumeCtrl() override;
  // `device` as for IDevice::Open; `notifyWindow` 0 for no notices.
  virtual bool Open(const std::string& device, bool capture, util::WindowHandle notifyWindow) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // 0..100; 0 when closed.
  virtual unsigned GetVolume() const = 0;
  // Percent above 100 counts as 100.
  virtual bool SetVolume(unsigned percent) = 0;
  // Non-zero and unique in the process while open; 0 when closed.
  virtual std::uintptr_t GetHandle() const = 0;
};

} // namespace pelta::io
