// A library in the plug-in folder that makes no plug-in object.
#include "handlink/plugin_api.h"

extern "C" HANDLINK_API int HandsetPluginVersion() { return 1; }
