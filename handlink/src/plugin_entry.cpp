// libhandlink.so: the driver's code is linked in whole from its archive; this
// unit only gives the module a source of its own.
#include "handlink/plugin_factory.h"
