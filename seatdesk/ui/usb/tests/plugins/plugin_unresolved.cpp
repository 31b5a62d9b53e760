// A plug-in that needs a function no library offers: it cannot be loaded.
#include "handlink/plugin_factory.h"

extern "C" IPluginInterface* HandsetVendorOpen();

extern "C" IPluginInterface* CreateInstance() { return HandsetVendorOpen(); }
