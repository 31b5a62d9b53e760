// Where wave devices come from: ALSA by default, or a backend a test installs
// (the virtual one). Listing and opening are thread-safe.
#pragma once

#include <memory>
#include <vector>

#include "wave/wave_device.h"

namespace wave {

class Backend {
public:
  virtual ~Backend() = default;
  // The devices of one direction; an index into this list opens a device.
  virtual std::vector<DeviceInfo> List(Direction direction) = 0;
  virtual int Open(Direction direction, unsigned index, const PcmFormat& format, Callback callback,
                   void* instance, std::unique_ptr<Device>& device) = 0;
};

// ALSA PCM devices from the device hints, "default" first and "null" last.
std::shared_ptr<Backend> AlsaBackend();

// The backend in use; ALSA unless another was installed.
std::shared_ptr<Backend> CurrentBackend();
// Installs a backend for the whole process (null restores ALSA). Devices
// already open keep their own backend.
void SetBackend(std::shared_ptr<Backend> backend);

} // namespace wave
