// Visibility of the plug-in interfaces. The desktop cross-casts between them
// on objects made inside a plug-in loaded with RTLD_LOCAL, which only works
// when both modules see the same, exported type information.
#pragma once

#define HANDLINK_API __attribute__((visibility("default")))
