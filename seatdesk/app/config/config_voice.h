// config::IConfigVoice: the audio devices and the voice-processing switches.
// Only reads and stores; whoever changes them notifies the configuration.
#pragma once

#include <string>

#include "pelta/base.h"

namespace config {

class IConfigVoice : public pelta::IBase {
public:
  // Device names; "" is the system's default device.
  virtual std::string GetInputDevice() const = 0;
  virtual void SetInputDevice(const std::string& name) = 0;
  virtual std::string GetOutputDevice() const = 0;
  virtual void SetOutputDevice(const std::string& name) = 0;
  // Switches, 0 or 1: echo cancellation, gain control, noise suppression.
  virtual int GetUseAEC() const = 0;
  virtual void SetUseAEC(int on) = 0;
  virtual int GetUseAGC() const = 0;
  virtual void SetUseAGC(int on) = 0;
  virtual int GetUseDenoise() const = 0;
  virtual void SetUseDenoise(int on) = 0;
};

} // namespace config
