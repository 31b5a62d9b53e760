// The handset plug-in's file version ("1.0.159.0"), read from the loaded
// library by name; its major number is also the library's SONAME version.
#pragma once

#include "handlink/plugin_api.h"

inline constexpr const char* kHandlinkVersionSymbol = "HandlinkFileVersion";

extern "C" HANDLINK_API const char HandlinkFileVersion[];
