// IPluginProperties: a plug-in's settings dialog. Called on the GUI thread.
#pragma once

#include "handlink/plugin_api.h"

class HANDLINK_API IPluginProperties {
public:
  // Button ids a dialog result is given in.
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;

  // Shows the dialog modally and returns the button that closed it.
  virtual int ShowProperties() = 0;

protected:
  ~IPluginProperties() = default;
};
