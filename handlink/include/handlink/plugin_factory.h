// The one function a plug-in library exports: it makes the plug-in's object,
// which derives from IPluginInterface (first), IPluginProperties and
// IPluginUSBDriver, or returns null.
#pragma once

#include "handlink/plugin_interface.h"

// Name to look the factory up by.
inline constexpr const char* kCreateInstanceSymbol = "CreateInstance";

using CreateInstanceFunction = IPluginInterface* (*)();

extern "C" HANDLINK_API IPluginInterface* CreateInstance();
