// A plug-in whose object is no USB driver. It reports being made, released
// and its library unloaded, so the order of the three can be checked.
#include "handlink/plugin_factory.h"
#include "handlink/plugin_properties.h"
#include "plugin_probe.h"

namespace {

class SettingsOnly final : public IPluginInterface, public IPluginProperties {
public:
  const char* GetName() override { return "settings"; }
  const char* GetDescription() override { return "settings only"; }
  int GetType() override { return 0; }
  int GetVersion() override { return 1; }
  void Release() override {
    usbprobe::Record("released");
    delete this;
  }
  int ShowProperties() override { return kResultCancel; }
};

struct UnloadProbe {
  ~UnloadProbe() { usbprobe::Record("unloaded"); }
} g_unloadProbe;

} // namespace

extern "C" IPluginInterface* CreateInstance() {
  usbprobe::Record("made");
  return new SettingsOnly;
}
