// A plug-in whose factory makes nothing.
#include "handlink/plugin_factory.h"

extern "C" IPluginInterface* CreateInstance() { return nullptr; }
